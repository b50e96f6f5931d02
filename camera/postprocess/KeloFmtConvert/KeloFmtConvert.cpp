// Parameter file and raw images for the ISP vendor's tuning tools.
#include "KeloFmtConvert.h"

#include <platform/sandbox.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// store_file writes the uint16_t samples straight from memory, so the host's byte order becomes
// the file's. Header words go through put_u32 and do not depend on it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are written as little-endian words");

namespace {

const char kModule[] = "KeloFmtConvert";
const char kConfigFile[] = "Kelo_config.txt";

// Indexed by iAwbPreset; 5 gives DAYLIGHT. Each entry is a complete dictionary row with its comma
// and line end, so a skipped entry leaves the dictionary well formed.
const char *const kAwbPresets[8] = {
    "'preset': 'E_CC_AWB_PRESET_HORIZON',\n",  "'preset': 'E_CC_AWB_PRESET_TUNGSTEN',\n",
    "'preset': 'E_CC_AWB_PRESET_TL84',\n",     "'preset': 'E_CC_AWB_PRESET_COOLWHITE',\n",
    "'preset': 'E_CC_AWB_PRESET_D45',\n",      "'preset': 'E_CC_AWB_PRESET_DAYLIGHT',\n",
    "'preset': 'E_CC_AWB_PRESET_CLOUDY',\n",   "'preset': 'E_CC_AWB_PRESET_SHADE',\n",
};

// Indexed by the engine's Bayer phase, so valid_phase has to pass first. The order of the rows is
// part of the file format.
const char *const kOrderLines[4] = {
    "\t\t\t'order'   : 'E_BAYER_PHASE_GRRBGB',\n",
    "\t\t\t'order'   : 'E_BAYER_PHASE_RGRGBB',\n",
    "\t\t\t'order'   : 'E_BAYER_PHASE_BGBGRR',\n",
    "\t\t\t'order'   : 'E_BAYER_PHASE_GBBRGR',\n",
};

// Also indexed by the engine's phase, but the digit runs the other way: phase 2 is "Bayer1",
// matching the code 3 - phase that GenerateKeloFiles puts in the CFA header.
const char *const kDxrNames[4] = {"Bayer3", "Bayer2", "Bayer1", "Bayer0"};

// Mirror and flip by natural orientation: the sensor orientation codes
// that set each.
struct MirrorRule {
    int32_t natural;
    int32_t mirror[2];
    int32_t flip[2];
};
// A sensor orientation found in both lists of a rule sets both flags. With natural orientation 0,
// code 0 mirrors, 3 flips, 5 does both and 1 does neither.
const MirrorRule kMirrorRules[] = {
    {0, {0, 5}, {3, 5}},
    {3, {3, 4}, {0, 4}},
    {4, {3, 4}, {3, 5}},
    {5, {0, 5}, {0, 4}},
};

// Guards the four-entry tables above and the 3 - phase conversion.
bool valid_phase(int32_t phase) { return phase >= 0 && phase <= 3; }

// Converts fixed point with 8 fraction bits: 256 is 1.0 and 384 is 1.5.
float q8(uint32_t v) { return static_cast<float>(v) / 256.0f; }

// Stores the low byte first whatever the host order, and needs no alignment of p.
void put_u32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Width and height that the converter takes: positive, within its cap.
bool usable_size(int32_t w, int32_t h) {
    // The product is taken in 64 bits because two large int32_t sides would overflow. The cap of
    // 2^26 pixels also keeps the byte count, at most 2^27, within the uint32_t passed to
    // CAM_Malloc.
    return w > 0 && h > 0 && static_cast<int64_t>(w) * h <= kKeloMaxPixels;
}

// An element size of 1 makes fwrite return bytes, which compare directly with n. Zero bytes count
// as success, as needed for images whose planes are empty.
bool write_all(FILE *fp, const void *data, size_t n) { return n == 0 || fwrite(data, 1, n, fp) == n; }

// One raw file: "Start store", the parts in order, "Save ... success".
int store_file(const std::string &name, const void *header, size_t header_len, uint16_t *const *parts,
               int part_count, size_t part_samples, const char *function) {
    printf("Start store %s\n", name.c_str());
    fflush(stdout);
    FILE *fp = sandbox_fopen(name.c_str(), "wb");
    if (!fp) {
        printf("Failed to open file:%s ( %s, %s, %d )\n", name.c_str(), kModule, function, __LINE__);
        fflush(stdout);
        return CAM_ERROR_FATALERROR;
    }
    bool ok = write_all(fp, header, header_len);
    // part_samples counts uint16_t samples per part, not bytes. The loop ends at the first failed
    // write, but the file is still closed below.
    for (int i = 0; ok && i < part_count; ++i) ok = write_all(fp, parts[i], part_samples * sizeof(uint16_t));
    // Buffered data may reach the file only at fclose, so a full disk can show up here first; its
    // result counts as part of the write.
    if (fclose(fp) != 0) ok = false;
    if (!ok) {
        printf("Failed to write file:%s ( %s, %s, %d )\n", name.c_str(), kModule, function, __LINE__);
        fflush(stdout);
        return CAM_ERROR_FATALERROR;
    }
    printf("Save %s success\n", name.c_str());
    fflush(stdout);
    return CAM_ERROR_NONE;
}

} // namespace

// Sets the defaults first and then replaces each one whose entry can be read, so a missing or
// short file still gives a complete configuration. Entries are matched by position, not by key
// word: module id, real number, bit depth, phase. Values are not range-checked here;
// AllocAndSetCFAImage deals with odd depths and phases.
void ReadKeloConfig(KeloConfig *pConfig) {
    snprintf(pConfig->sModuleId, sizeof(pConfig->sModuleId), "%s", "KS5830_Mxx");
    pConfig->fReserved = 2.4f;
    pConfig->iBitDepth = 10;
    pConfig->iDefaultPhase = 1;
    FILE *fp = fopen(kConfigFile, "r");
    if (!fp) return;
    // Key words are skipped; the module id is read within its field.
    char id[sizeof(pConfig->sModuleId)];
    // The width 127 must stay one below the size of sModuleId. The last conversion swallows the
    // rest of a longer word, which would otherwise be taken for the next key. It is suppressed and
    // not counted, so a short id, where it matches nothing, still returns 1.
    if (fscanf(fp, "%*s %127s%*[^ \t\r\n]", id) >= 1) snprintf(pConfig->sModuleId, sizeof(pConfig->sModuleId), "%s", id);
    float real;
    if (fscanf(fp, "%*s %f\n", &real) == 1) pConfig->fReserved = real;
    int value;
    if (fscanf(fp, "%*s %d\n", &value) == 1) pConfig->iBitDepth = value;
    if (fscanf(fp, "%*s %d\n", &value) == 1) pConfig->iDefaultPhase = value;
    fclose(fp);
}

// Writes the dictionary row by row as text, so the order of the calls is the layout of the file.
// Brackets and commas are spread over many literals; a row added or removed must keep them
// balanced. An unsupported natural orientation or Bayer phase ends the file at the row reached,
// with a message. pInfo must not be null, while a null sPath is reported like a file that cannot
// be opened.
void GeneratePYFile(const char *sPath, const ShootingInfo *pInfo, int32_t iExpTimeQ16, int32_t iSensorOrientation,
                    int bBitDepth) {
    FILE *fp = sPath ? sandbox_fopen(sPath, "wb") : nullptr;
    if (!fp) {
        printf("Cannot open output file: %s ( %s, %s, %d )\n", sPath ? sPath : "(null)", kModule, "GeneratePYFile",
               __LINE__);
        fflush(stdout);
        return;
    }
    const ShootingInfo &si = *pInfo;
    fputs("params = {", fp);
    fputs("'cameraCtl': {", fp);
    fputs("'results': {", fp);
    fputs("'DAF': {", fp);
    fputs("'focus': ", fp);
    fputs("'E_CC_DAF_FOCUS_PORTRAIT'\n", fp);
    fputs("                                            },\n", fp);
    fputs("                                     'AWB': {", fp);
    // A preset beyond the table leaves out the 'preset' row, and the dictionary goes on with the
    // scales.
    if (si.iAwbPreset < 8) fputs(kAwbPresets[si.iAwbPreset], fp);
    fprintf(fp, "                                            'scaleB':%f,\n", q8(si.iWbBlueScale));
    fprintf(fp, "                                            'scaleR':%f\n", q8(si.iWbRedScale));
    fputs("                                            }\n", fp);
    fputs("                                     }\n", fp);
    fputs("                             },\n", fp);
    fputs("\t'sensor' : {", fp);
    fprintf(fp, "'afPosition': %d,\n", si.iAfPosition);
    fputs("\t\t'exposure' : {", fp);
    // The field holds the square of the aperture in 8.8 fixed point: 1024 is 4.0, written as 2.0.
    fprintf(fp, "'aperture': %f,\n", std::sqrt(q8(si.iApertureValue)));
    fputs("\t\t\t'gain' : {", fp);
    fputs("'analog' : {", fp);
    // gains are stored Gr, R, B, Gb
    fprintf(fp, "'b' : %f,\n", q8(si.iAnalogGain[2]));
    fprintf(fp, "\t\t\t\t\t\t'gb': %f,\n", q8(si.iAnalogGain[3]));
    fprintf(fp, "\t\t\t\t\t\t'gr': %f,\n", q8(si.iAnalogGain[0]));
    fprintf(fp, "\t\t\t\t\t\t'r' : %f\n", q8(si.iAnalogGain[1]));
    fputs("\t\t\t\t\t},\n", fp);
    fputs("'digital' : {", fp);
    fprintf(fp, "'b' : %f,\n", q8(si.iDigitalGain[2]));
    fprintf(fp, "\t\t\t\t\t\t'gb': %f,\n", q8(si.iDigitalGain[3]));
    fprintf(fp, "\t\t\t\t\t\t'gr': %f,\n", q8(si.iDigitalGain[0]));
    fprintf(fp, "\t\t\t\t\t\t'r' : %f\n", q8(si.iDigitalGain[1]));
    fputs("\t\t\t\t\t},\n", fp);
    fprintf(fp, "\t\t\t\t'isp' : %f\n", q8(si.iIspGain));
    fputs("\t\t\t\t},\n", fp);
    // Exposure time has 16 fraction bits: 16384 is written as 0.25.
    fprintf(fp, "\t\t\t'time' : %f\n", static_cast<float>(iExpTimeQ16) / 65536.0f);
    fputs("\t\t\t},\n", fp);
    fprintf(fp, "\t\t'flashPower': %f,\n", static_cast<float>(si.iFlashPower));
    fputs("\t\t'mode' : 'E_CC_FRAME_MODE_STILL',\n", fp);
    // the engine's text need not end inside its field
    fprintf(fp, "\t\t'moduleID'  : '%.*s',\n", static_cast<int>(strnlen(si.sModuleId, sizeof(si.sModuleId))),
            si.sModuleId);
    fputs("\t\t'pix' :{", fp);
    fputs(bBitDepth ? "'bitdepth': 10,\n" : "'bitdepth': 8,\n", fp);

    const MirrorRule *rule = nullptr;
    for (const MirrorRule &r : kMirrorRules)
        if (r.natural == si.iNaturalOrientation) rule = &r;
    // The check comes after the 'bitdepth' row, so the file then stops at that row. The file has
    // to be closed on this path too, which also flushes what was written.
    if (!rule) {
        printf("Error: not supported natual orientation[%d] ( %s, %s, %d )\n", si.iNaturalOrientation, kModule,
               "GeneratePYFile", __LINE__);
        fflush(stdout);
        fclose(fp);
        return;
    }
    const int h_mirror = iSensorOrientation == rule->mirror[0] || iSensorOrientation == rule->mirror[1];
    const int v_flip = iSensorOrientation == rule->flip[0] || iSensorOrientation == rule->flip[1];
    fprintf(fp, "\t\t\t'hMirror' : %d,\n", h_mirror);
    // Checked only after 'hMirror' is written, so an unsupported phase leaves that as the last
    // row. kOrderLines must not be indexed before this point.
    if (!valid_phase(si.iBayerPhase)) {
        printf("ERROR: unsupported bayer type[%d]! ( %s, %s, %d )\n", si.iBayerPhase, kModule, "GeneratePYFile",
               __LINE__);
        fflush(stdout);
        fclose(fp);
        return;
    }
    fputs(kOrderLines[si.iBayerPhase], fp);
    fprintf(fp, "\t\t\t'vFlip'   : %d,\n", v_flip);
    fprintf(fp, "\t\t\t'xBin'    : %d,\n", si.iXBin);
    fprintf(fp, "\t\t\t'xIspBin' : %d,\n", si.iXIspBin);
    fprintf(fp, "\t\t\t'xEnd'    : %d,\n", si.iXEnd);
    // The full sensor size is halved: 4208 becomes 2104.
    fprintf(fp, "\t\t\t'xMaxSize': %d,\n", static_cast<int>(si.iXMaxSize / 2));
    // Skip is given in units of the binning factor, so a skip of 4 with binning 2 is written as 2.
    // A factor of 0 would divide by zero and gives 0 instead; the other three skip rows follow the
    // same rule.
    fprintf(fp, "\t\t\t'xSkip'   : %d,\n", si.iXBin ? si.iXSkip / si.iXBin : 0);
    fprintf(fp, "\t\t\t'xIspSkip': %d,\n", si.iXIspBin ? si.iXIspSkip / si.iXIspBin : 0);
    fprintf(fp, "\t\t\t'xStart'  : %d,\n", si.iXStart);
    fprintf(fp, "\t\t\t'yBin'    : %d,\n", si.iYBin);
    fprintf(fp, "\t\t\t'yIspBin' : %d,\n", si.iYIspBin);
    fprintf(fp, "\t\t\t'yEnd'    : %d,\n", si.iYEnd);
    fprintf(fp, "\t\t\t'yMaxSize': %d,\n", static_cast<int>(si.iYMaxSize / 2));
    fprintf(fp, "\t\t\t'ySkip'   : %d,\n", si.iYBin ? si.iYSkip / si.iYBin : 0);
    fprintf(fp, "\t\t\t'yIspSkip': %d,\n", si.iYIspBin ? si.iYIspSkip / si.iYIspBin : 0);
    fprintf(fp, "\t\t\t'yStart'  : %d\n", si.iYStart);
    fputs("\t\t\t},", fp);
    fprintf(fp, "\t\t'validTime' : %f,\n", 0.0f);
    fprintf(fp, "\t\t'wbScale' : {'b': %f,\n", q8(si.iWbBlueScale));
    fprintf(fp, "\t\t\t'r': %f\n", q8(si.iWbRedScale));
    fputs("\t\t},", fp);
    fprintf(fp, "\t\t'zoomFocal' : %f\n", 0.0f);
    fputs("\t\t}\n", fp);
    fputs("\t}\n", fp);
    fclose(fp);
}

// The trailing 0 selects 'bitdepth' 8, as no raw images go with the file. GeneratePYFile returns
// nothing, so trouble with the file shows in its messages and not in this result.
int GeneratePYFileOnly(CAM_ImageBuffer *pImage, int, int, int, int, int iSensorOrientation, const char *sBase) {
    const std::string path = std::string(sBase) + "py";
    GeneratePYFile(path.c_str(), &pImage->stShotInfo, pImage->iExpTimeQ16, iSensorOrientation, 0);
    return CAM_ERROR_NONE;
}

// Builds the CFA header and unpacks the 10-bit packed plane into one 16-bit sample per pixel. On
// success the caller owns pSamples and releases it with FreeCFAImage; on failure pSamples stays
// null. An unsupported phase code or a short plane is only reported, and the image is still
// produced.
int AllocAndSetCFAImage(const CAM_ImageBuffer *pImage, int32_t iPhaseCode, const KeloConfig *pConfig,
                        KeloCFAImage *pCfa) {
    memset(pCfa, 0, sizeof(*pCfa));
    const int32_t w = pImage->iWidth, h = pImage->iHeight;
    if (!usable_size(w, h)) {
        printf("Unsupported raw image size %d x %d ( %s, %s, %d )\n", w, h, kModule, "AllocAndSetCFAImage",
               __LINE__);
        printf("Failed to generate CFA image ( %s, %s, %d )\n", kModule, "AllocAndSetCFAImage", __LINE__);
        fflush(stdout);
        return CAM_ERROR_BADARGUMENT;
    }
    uint8_t *hd = pCfa->header;
    hd[0] = 0x20;
    hd[1] = 'A';
    hd[2] = 'F';
    hd[3] = 'C';
    put_u32(hd + 4, 1);
    // The header carries half the width and height, while iWidth and iHeight below keep the full
    // size that store_file and the DXR split use.
    put_u32(hd + 8, static_cast<uint32_t>(w / 2));
    put_u32(hd + 12, static_cast<uint32_t>(h / 2));
    // An unsupported code leaves both byte 16 and byte 17 at 0, so the bit depth is missing from
    // the header as well. The samples are still shifted by the configured depth.
    if (iPhaseCode < 0 || iPhaseCode > 3) {
        printf("ERROR: unsupported bayer type!\n");
    } else {
        hd[16] = static_cast<uint8_t>(iPhaseCode);
        hd[17] = static_cast<uint8_t>(pConfig->iBitDepth);
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto *samples = static_cast<uint16_t *>(CAM_Malloc(static_cast<uint32_t>(count * sizeof(uint16_t))));
    if (!samples) {
        printf("Failed to CAM_Malloc CFA image buffer ( %s, %s, %d )\n", kModule, "AllocAndSetCFAImage", __LINE__);
        printf("Failed to generate CFA image ( %s, %s, %d )\n", kModule, "AllocAndSetCFAImage", __LINE__);
        fflush(stdout);
        return CAM_ERROR_OUTOFMEMORY;
    }
    // Four pixels in five bytes; only whole groups inside the plane's
    // data are read, the rest of the image stays 0.
    const uint8_t *raw = pImage->pBuffer[0];
    // The filled length wins when it is positive; otherwise the allocated length bounds the read.
    const int32_t held = pImage->iFilledLen[0] > 0 ? pImage->iFilledLen[0] : pImage->iAllocLen[0];
    const size_t available = raw && held > 0 ? static_cast<size_t>(held) : 0;
    // Rounded up so that a last partial group is covered. A 16 x 4 image has 64 samples in 16
    // groups, or 80 bytes; with 12 bytes available only 2 groups, or 8 samples, are read.
    const size_t groups = (count + 3) / 4;
    const size_t readable = available / 5 < groups ? available / 5 : groups;
    if (readable < groups) {
        printf("Warning: raw image holds %zu of %zu bytes ( %s, %s, %d )\n", available, groups * 5, kModule,
               "AllocAndSetCFAImage", __LINE__);
        fflush(stdout);
    }
    const int32_t depth = pConfig->iBitDepth;
    // Depth 12 shifts right by 2, and a depth of 10 or less shifts by nothing. The cap of 15 keeps
    // the shift count valid for any configured number, and 10-bit samples are already 0 by then.
    const int shift = depth > 10 ? (depth - 10 < 15 ? depth - 10 : 15) : 0;
    memset(samples, 0, count * sizeof(uint16_t));
    for (size_t g = 0; g < readable; ++g) {
        const uint8_t *b = raw + g * 5;
        // The test against count stops the last group at the end of the buffer when the pixel
        // count is no multiple of 4.
        for (size_t i = 0; i < 4 && g * 4 + i < count; ++i) {
            // Bytes 0 to 3 hold the upper eight bits of the four pixels and byte 4 their low bit
            // pairs, first pixel lowest. With b[0] = 0x80 and b[4] = 0x03 the first pixel is 512 +
            // 3 = 515, stored as 128 when the shift is 2.
            const unsigned v = (static_cast<unsigned>(b[i]) << 2) | ((b[4] >> (2 * i)) & 3u);
            samples[g * 4 + i] = static_cast<uint16_t>(v >> shift);
        }
    }
    pCfa->pSamples = samples;
    pCfa->iWidth = w;
    pCfa->iHeight = h;
    return CAM_ERROR_NONE;
}

// Clearing the pointer makes a second call do nothing. The structure must have been through
// AllocAndSetCFAImage, which zeroes it.
void FreeCFAImage(KeloCFAImage *pCfa) {
    if (pCfa->pSamples) CAM_Free(pCfa->pSamples);
    pCfa->pSamples = nullptr;
}

// Splits the CFA samples into four half-size planes by their place in each 2 x 2 cell. pCfa must
// hold samples and is only read, so the caller frees it separately.
int AllocAndSetDXRImage(const KeloCFAImage *pCfa, int32_t iBayerPhase, KeloDXRImage *pDxr) {
    // Besides the header this nulls the plane pointers, so FreeDXRImage can clean up after a
    // failure part of the way through the allocations.
    memset(pDxr, 0, sizeof(*pDxr));
    uint8_t *hd = pDxr->header;
    memcpy(hd, "DXR ", 4);
    if (valid_phase(iBayerPhase)) {
        // The name is copied without a terminator into a zeroed header, so the bytes after it up
        // to offset 20 are 0. An unsupported phase leaves all 16 of them 0.
        memcpy(hd + 4, kDxrNames[iBayerPhase], strlen(kDxrNames[iBayerPhase]));
    } else {
        printf("bayer phase[%d] isn't supported ( %s, %s, %d )\n", iBayerPhase, kModule, "AllocAndSetDXRImage",
               __LINE__);
        fflush(stdout);
    }
    // Integer division drops an odd last column or row: a width of 5 gives planes 2 wide, built
    // from columns 0 to 3.
    const int32_t pw = pCfa->iWidth / 2, ph = pCfa->iHeight / 2;
    put_u32(hd + 20, static_cast<uint32_t>(pw));
    put_u32(hd + 24, static_cast<uint32_t>(ph));
    put_u32(hd + 28, 10);
    put_u32(hd + 36, 4);
    pDxr->iPlaneWidth = pw;
    pDxr->iPlaneHeight = ph;
    const size_t plane = static_cast<size_t>(pw) * static_cast<size_t>(ph);
    for (int c = 0; c < 4; ++c) {
        // a zero-sized plane still gets a block, so that only a failed
        // allocation reads as one
        pDxr->pPlanes[c] = static_cast<uint16_t *>(CAM_Malloc(static_cast<uint32_t>((plane ? plane : 1) * 2)));
        if (!pDxr->pPlanes[c]) {
            printf("Failed to CAM_Malloc buffer for DXR channel[%d] ( %s, %s, %d )\n", c, kModule,
                   "AllocAndSetDXRImage", __LINE__);
            printf("Failed to generate CFA image ( %s, %s, %d )\n", kModule, "AllocAndSetDXRImage", __LINE__);
            fflush(stdout);
            FreeDXRImage(pDxr);
            return CAM_ERROR_OUTOFMEMORY;
        }
    }
    // plane 0 even rows, even columns; 1 even, odd; 2 odd, even; 3 odd, odd
    const size_t w = static_cast<size_t>(pCfa->iWidth);
    for (size_t y = 0; y < static_cast<size_t>(ph); ++y) {
        // Rows step by the full image width, not by 2 * pw, so that an odd width does not skew the
        // rows.
        const uint16_t *even = pCfa->pSamples + 2 * y * w;
        const uint16_t *odd = even + w;
        uint16_t *p0 = pDxr->pPlanes[0] + y * pw, *p1 = pDxr->pPlanes[1] + y * pw;
        uint16_t *p2 = pDxr->pPlanes[2] + y * pw, *p3 = pDxr->pPlanes[3] + y * pw;
        for (size_t x = 0; x < static_cast<size_t>(pw); ++x) {
            p0[x] = even[2 * x];
            p1[x] = even[2 * x + 1];
            p2[x] = odd[2 * x];
            p3[x] = odd[2 * x + 1];
        }
    }
    return CAM_ERROR_NONE;
}

void FreeDXRImage(KeloDXRImage *pDxr) {
    for (auto &p : pDxr->pPlanes) {
        if (p) CAM_Free(p);
        p = nullptr;
    }
}

// Runs the whole conversion: configuration, parameter file, both images in memory, then both raw
// files. The parameter file comes first and does not affect the result, so it can exist even when
// the raw images fail. The returned error is the first one from building or storing those images.
int GenerateKeloFiles(CAM_ImageBuffer *pImage, int, int, int, int, int iSensorOrientation, const char *sBase) {
    KeloConfig config;
    ReadKeloConfig(&config);
    const ShootingInfo &si = pImage->stShotInfo;
    // The configured phase is used only when the engine's is out of range; then
    // AllocAndSetCFAImage checks it again.
    int32_t phase_code = config.iDefaultPhase;
    if (valid_phase(si.iBayerPhase)) {
        // The CFA header counts phases in the opposite direction: engine phase 2 becomes code 1.
        phase_code = 3 - si.iBayerPhase;
    } else {
        printf("ERROR: unsupported bayer type[%d]! ( %s, %s, %d )\n", si.iBayerPhase, kModule, "GenerateKeloFiles",
               __LINE__);
        fflush(stdout);
    }
    const std::string base(sBase);
    GeneratePYFile((base + "py").c_str(), &si, pImage->iExpTimeQ16, iSensorOrientation, 1);

    KeloCFAImage cfa;
    int ret = AllocAndSetCFAImage(pImage, phase_code, &config, &cfa);
    if (ret != CAM_ERROR_NONE) return ret;
    KeloDXRImage dxr;
    ret = AllocAndSetDXRImage(&cfa, si.iBayerPhase, &dxr);
    if (ret != CAM_ERROR_NONE) {
        // AllocAndSetDXRImage has already released its own planes on failure, which leaves only
        // the CFA samples to free.
        FreeCFAImage(&cfa);
        return ret;
    }
    uint16_t *const cfa_parts[1] = {cfa.pSamples};
    ret = store_file(base + "cfa", cfa.header, sizeof(cfa.header), cfa_parts, 1,
                     static_cast<size_t>(cfa.iWidth) * static_cast<size_t>(cfa.iHeight), "GenerateKeloFiles");
    // The DXR file is not attempted after a failed CFA file, but both images are freed below in
    // either case.
    if (ret == CAM_ERROR_NONE)
        ret = store_file(base + "dxr", dxr.header, sizeof(dxr.header), dxr.pPlanes, 4,
                         static_cast<size_t>(dxr.iPlaneWidth) * static_cast<size_t>(dxr.iPlaneHeight),
                         "GenerateKeloFiles");
    FreeDXRImage(&dxr);
    FreeCFAImage(&cfa);
    return ret;
}
