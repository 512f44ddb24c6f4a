// Small image files made by code for the decoder tests.
#ifndef VT_TESTS_IMAGEFIXTURES_H
#define VT_TESTS_IMAGEFIXTURES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A PNG of the given IHDR fields; rows holds the unfiltered pixel bytes, row after row.
// extra chunks (type, data) go between IHDR and IDAT.
std::string makePng(int w, int h, int bitDepth, int colorType, const std::string& rows,
                    const std::vector<std::pair<std::string, std::string>>& extra = {});

// Baseline JPEG (comp 1 or 3) of the given pixels, and PNG via stb_image_write.
std::string writeJpeg(int w, int h, int comp, const std::vector<uint8_t>& pixels);
std::string writePng(int w, int h, int comp, const std::vector<uint8_t>& pixels);

// Reference decode with stb_image from memory; empty when it fails.
std::vector<uint8_t> decodeReference(const std::string& file, int* w, int* h, int* comp);

#endif
