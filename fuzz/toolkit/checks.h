// What the toolkit's fuzz targets do with an input, shared with the test that
// replays the kept crashers (fuzz/crashers/toolkit). Besides what the
// sanitizers see:
//   - the decoders read any bytes; small pictures they decode are reduced and
//     encoded again, so the writers meet every shape of image;
//   - the write round trip: an input that loads as a file is written in every
//     format and depth of the codec table (DCX too) through WriteImageFile,
//     and each file loads back at that depth and size, with the same colours
//     where the write is lossless and the same orientation in JPEG;
//   - the page edits: an input kept as a .dcx or a .tif file gets a page
//     appended, inserted and replaced; a refused edit leaves the file byte
//     for byte, a done one has the page where asked, every other page as it
//     was, and no more bytes than the old file and the new page can make.
// Files go to a scratch folder of the process's own (under /dev/shm where
// there is one), removed when it exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void DecodeAsPcx(const uint8_t* data, size_t size);
void DecodeAsBmp(const uint8_t* data, size_t size);
void DecodeAsJpeg(const uint8_t* data, size_t size);
void DecodeAsDcx(const uint8_t* data, size_t size);
void DecodeAsTiff(const uint8_t* data, size_t size);
void DecodeAsPng(const uint8_t* data, size_t size);
void DecodeAsGif(const uint8_t* data, size_t size);

// What went wrong, or an empty text when every check held.
std::string CheckWriteRoundTrip(const uint8_t* data, size_t size);
std::string CheckDcxEdits(const uint8_t* data, size_t size);
std::string CheckTiffEdits(const uint8_t* data, size_t size);
// Every decoder and both checks, as the crashers are replayed.
std::string CheckEverything(const uint8_t* data, size_t size);

// For the fuzz targets: a fault is printed ("toolkit fault: ...") and aborts,
// which libFuzzer reports as a crash.
void AbortOnFault(const std::string& fault);
