// The SHA-256 behind the golden tables, against the standard's test vectors and across
// block boundaries fed in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/sha256.h"

// The cases cover the empty message, one block, a 56-byte message whose padding needs a second
// block (56+1+8 > 64), and a million bytes spanning many blocks.
TEST(Sha256, KnownDigests) {
    static const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Streams only the input size, so a failure names the case without printing a million
    // characters.
    for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size();
}

TEST(Sha256, PiecesGiveTheSameDigest) {
    std::string bytes;
    // This gives 1000 varied bytes, which is 15 full blocks plus 40 bytes.
    for (int i = 0; i < 1000; i++) bytes += (char)(i * 37 + i / 7);
    const std::string whole = sha256Hex(bytes);
    // The piece sizes feed the input byte by byte, leave the buffer just short of full, exactly
    // full or one byte over, and cover several blocks in one call.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        Sha256 s;
        // The last piece is cut short; with pieces of 3, the final call passes 1 byte.
        for (size_t at = 0; at < bytes.size(); at += piece)
            s.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(s.hexDigest(), whole) << piece;
    }
}
