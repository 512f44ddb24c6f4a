// SHA-256 (FIPS 180-4) for the golden tables: the hashes the tests compare are the ones
// `sha256sum` prints, so the tables can be made and checked with ordinary tools.
#ifndef VT_TESTS_SHA256_H
#define VT_TESTS_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
  public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest as 64 lowercase hex digits; the object must not be updated afterwards.
    std::string hexDigest();

  private:
    void block(const uint8_t* p);
    uint32_t h[8];
    uint8_t buf[64];
    size_t used = 0;
    uint64_t total = 0;
};

std::string sha256Hex(const std::string& bytes);

#endif
