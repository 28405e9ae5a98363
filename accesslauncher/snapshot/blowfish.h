// Blowfish (64-bit blocks, 16 rounds, the standard tables and key schedule)
// and the CBC mode the snapshot file is enciphered with. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

// One 64-bit block as two words; each word is four bytes, first byte most
// significant.
struct BlowfishBlock {
    uint32_t left;
    uint32_t right;
};

class Blowfish {
public:
    // Key bytes are taken cyclically into the P-array; length 1 to 56.
    void SetKey(const uint8_t* key, size_t length);
    void Encrypt(BlowfishBlock& block) const;
    void Decrypt(BlowfishBlock& block) const;

private:
    uint32_t F(uint32_t x) const;
    uint32_t p_[18];
    uint32_t s_[4][256];
};

// CBC in place from the chaining value given; n must be a multiple of 8 (the
// remainder is left alone).
void CbcEncrypt(const Blowfish& cipher, BlowfishBlock chain, size_t n, uint8_t* buffer);
void CbcDecrypt(const Blowfish& cipher, BlowfishBlock chain, size_t n, uint8_t* buffer);

// The snapshot file's cipher: a process-wide state under the snapshot key.
// BlowfishSetKey runs the key schedule and computes the initial chaining
// value; each buffer is then enciphered or deciphered from that value again.
// A length that is not a positive multiple of 8 leaves the buffer unchanged.
void BlowfishSetKey();
void BlowfishEncryptCbc(size_t n, uint8_t* buffer);
void BlowfishDecryptCbc(size_t n, uint8_t* buffer);
