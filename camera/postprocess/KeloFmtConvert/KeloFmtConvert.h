// The files the ISP vendor's tuning tools read beside a still: a parameter
// file in Python dictionary syntax and, for Bayer stills, a CFA and a DXR
// raw image. Messages go to standard output; none ends the process.
#ifndef KELO_FMT_CONVERT_H
#define KELO_FMT_CONVERT_H

#include <vistrel/cam_engine.h>

#include <cstdint>

// "Kelo_config.txt" in the working directory.
struct KeloConfig {
    char sModuleId[128];
    float fReserved;
    int32_t iBitDepth;
    int32_t iDefaultPhase;
};

void ReadKeloConfig(KeloConfig *pConfig);
// bBitDepth: 1 when the raw image files go with it ("'bitdepth': 10").
void GeneratePYFile(const char *sPath, const ShootingInfo *pInfo, int32_t iExpTimeQ16, int32_t iSensorOrientation,
                    int bBitDepth);
// iKind and the three selector words are 4, 0, 0, 1 from the harness and
// are not read. sBase ends with a dot; "py", "cfa" and "dxr" are appended.
int GeneratePYFileOnly(CAM_ImageBuffer *pImage, int iKind, int iSel0, int iSel1, int iSel2,
                       int iSensorOrientation, const char *sBase);
int GenerateKeloFiles(CAM_ImageBuffer *pImage, int iKind, int iSel0, int iSel1, int iSel2, int iSensorOrientation,
                      const char *sBase);

// The two raw images in memory.
struct KeloCFAImage {
    uint8_t header[128];
    uint16_t *pSamples; // width x height
    int32_t iWidth, iHeight;
};
struct KeloDXRImage {
    uint8_t header[64];
    uint16_t *pPlanes[4]; // (width / 2) x (height / 2) each
    int32_t iPlaneWidth, iPlaneHeight;
};
int AllocAndSetCFAImage(const CAM_ImageBuffer *pImage, int32_t iPhaseCode, const KeloConfig *pConfig,
                        KeloCFAImage *pCfa);
int AllocAndSetDXRImage(const KeloCFAImage *pCfa, int32_t iBayerPhase, KeloDXRImage *pDxr);
void FreeCFAImage(KeloCFAImage *pCfa);
void FreeDXRImage(KeloDXRImage *pDxr);

// Largest image the converter takes, in pixels.
constexpr int64_t kKeloMaxPixels = 64LL << 20;

#endif
