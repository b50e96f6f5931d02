/* Images: plain pixel arrays with a width, a height and a channel count;
 * gray, blue-green-red, 16-bit and 8-bit Bayer frames, multichannel
 * images; bitmap and raw files.
 *
 * Bayer order: blue at (even row, even column), red at (odd row, odd
 * column), green elsewhere. */
#ifndef QUILLAT_IMAGE_H
#define QUILLAT_IMAGE_H

#include <quillat/export.h>

/* Raw files: one 8-bit gray frame of this size, top row first. */
#define QUILLAT_RAW_WIDTH 3264
#define QUILLAT_RAW_HEIGHT 2448

/* Largest image the bitmap readers accept, in pixels. */
#define QUILLAT_MAX_BITMAP_PIXELS (1 << 26)

template <typename T>
class QUILLAT_API CImageDataArray {
public:
    CImageDataArray();
    ~CImageDataArray();
    CImageDataArray(const CImageDataArray &) = delete;
    CImageDataArray &operator=(const CImageDataArray &) = delete;

    /* Releases the old pixels; 0 (all fields cleared) when the new size
     * is empty or cannot be allocated. Contents are undefined. */
    int SetSize(int width, int height, int channels);

    int m_nWidth;
    int m_nHeight;
    int m_nChannels;
    T *m_pData;  // (y * width + x) * channels + k

protected:
    /* Exchanges sizes and pixels with another image. */
    void Swap(CImageDataArray &other);
};

extern template class CImageDataArray<unsigned char>;
extern template class CImageDataArray<unsigned short>;
extern template class CImageDataArray<short>;
extern template class CImageDataArray<int>;

class QUILLAT_API CGrayImage : public CImageDataArray<unsigned char> {
public:
    int Create(int width, int height);
    /* Last row first, each value as three equal bytes, 24 bits. */
    int SaveBitmapFile(char *path);
    /* 24-bit bitmaps only; stores (2 B + 9 G + 5 R) >> 4. A file that is
     * refused leaves the image as it was. */
    int LoadBitmapFile(char *path);
};

class QUILLAT_API CBGRImage : public CImageDataArray<unsigned char> {
public:
    int Create(int width, int height);
    int SaveBitmapFile(char *path, bool bottomUp);
    /* A path ending in ".raw" is a raw frame; otherwise an uncompressed
     * bitmap of positive height with 24 or 8 bits (8-bit values become
     * gray pixels, the colour table unused). A file that is refused
     * leaves the image as it was. */
    int LoadBitmapFile(char *path);
    void BGR2YCbCr();
    void YCbCr2BGR();
    void BGR2YUV();
    void YUV2BGR();
};

class QUILLAT_API CCFAImage : public CImageDataArray<unsigned short> {
public:
    CCFAImage();
    int Copy(const CCFAImage *src);
    /* bits 8..16: (sample << (bits - 8)) | (2^(bits - 8) - 1). */
    int GetCFADataFromImage(CBGRImage *src, int bits);
    int GetCFADataFromImage(CBGRImage *src, int x0, int y0, int width, int height, int bits);
    /* Demosaicing needs an even width and height (null otherwise). */
    CBGRImage *GetBMPFromCFAData(unsigned int shift, bool demosaic);

    int m_nBits;
};

class QUILLAT_API CRAW8Image : public CImageDataArray<unsigned char> {
public:
    int Copy(const CRAW8Image *src);
    int GetRAW8DataFromImage(CBGRImage *src);
    CBGRImage *GetBMPFromRAW8Data(bool split);
};

class QUILLAT_API CMultiChannelImage : public CImageDataArray<short> {
public:
    int Copy(const CMultiChannelImage *src);
    /* Null for a channel outside the image or a zero divisor. */
    CBGRImage *RenderSingleChannel(int channel, int divisor, int offset);
    CBGRImage *RenderThreeChannel(int *channels, int *divisors, int *offsets);
};

class QUILLAT_API CMultiChannelHDRImage : public CImageDataArray<int> {
public:
    CMultiChannelHDRImage();
    ~CMultiChannelHDRImage();
    int Create(int width, int height, int channels);
    int Copy(const CMultiChannelHDRImage *src);
    CBGRImage *RenderSingleChannel(int channel, int divisor, int offset);
    CBGRImage *RenderThreeChannel(int *channels, int *divisors, int *offsets);

    int *m_pChannelDesc;  // one pair of ints per channel
};

#endif
