/*
 * Implements the Blowfish block cipher, CBC chaining over byte buffers, and one process-wide
 * cipher keyed with the snapshot key. LoadBlock and StoreBlock turn bytes into words most
 * significant byte first, so a buffer's byte order matches the hex notation of a block.
 * BlowfishSetKey must run before BlowfishEncryptCbc or BlowfishDecryptCbc. It fills
 * g_snapshotCipher's tables and derives g_initialChain by enciphering the seed under the key.
 * Every buffer is then chained from that same value, so equal plain buffers give equal cipher
 * bytes.
 */
#include "blowfish.h"

#include <cstring>

namespace {

// The snapshot file's own key and chaining seed. Changing either makes the
// files of earlier builds unreadable (they then restore nothing).
const uint8_t kSnapshotKey[16] = {0x8B, 0xC7, 0xE2, 0x26, 0x96, 0xB8, 0x26, 0x70,
                                  0x4A, 0x19, 0x15, 0xBE, 0xE5, 0x96, 0x53, 0xB6};
const BlowfishBlock kChainingSeed = {0xD2664190, 0x2B30D56B};

// Process-wide: the launcher uses it on its worker thread only.
Blowfish g_snapshotCipher;
BlowfishBlock g_initialChain = {0, 0};

// The caller supplies at least 8 readable bytes; bytes 01 02 03 04 give left 0x01020304.
BlowfishBlock LoadBlock(const uint8_t* bytes)
{
    BlowfishBlock block;
    block.left = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                 (uint32_t(bytes[2]) << 8) | bytes[3];
    block.right = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) |
                  (uint32_t(bytes[6]) << 8) | bytes[7];
    return block;
}

void StoreBlock(const BlowfishBlock& block, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(block.left >> (24 - 8 * i));
        bytes[4 + i] = uint8_t(block.right >> (24 - 8 * i));
    }
}

}  // namespace

// Each of x's four bytes, most significant first, indexes one S-box; the sums wrap modulo 2^32
// through uint32_t arithmetic.
uint32_t Blowfish::F(uint32_t x) const
{
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) +
           s_[3][x & 0xFF];
}

void Blowfish::Encrypt(BlowfishBlock& block) const
{
    uint32_t l = block.left, r = block.right;
    // Each pass does two rounds, so eight passes give sixteen; updating the halves alternately
    // takes the place of a swap between rounds.
    for (int i = 0; i < 16; i += 2) {
        l ^= p_[i];
        r ^= F(l);
        r ^= p_[i + 1];
        l ^= F(r);
    }
    // This undoes the last round's swap: r goes left and l goes right, and each is whitened with
    // P[17] and P[16].
    block.left = r ^ p_[17];
    block.right = l ^ p_[16];
}

void Blowfish::Decrypt(BlowfishBlock& block) const
{
    uint32_t l = block.left, r = block.right;
    // Runs Encrypt's rounds with P taken in reverse, from P[17] down to P[2], then whitens with
    // P[0] and P[1].
    for (int i = 17; i > 1; i -= 2) {
        l ^= p_[i];
        r ^= F(l);
        r ^= p_[i - 1];
        l ^= F(r);
    }
    block.left = r ^ p_[0];
    block.right = l ^ p_[1];
}

void Blowfish::SetKey(const uint8_t* key, size_t length)
{
    std::memcpy(p_, kBlowfishInitialP, sizeof p_);
    std::memcpy(s_, kBlowfishInitialS, sizeof s_);
    // Key bytes are XORed cyclically into the 18 P words, four bytes per word; a 16-byte key is
    // used four and a half times over the 72 bytes.
    if (length > 0) {
        size_t k = 0;
        for (uint32_t& word : p_) {
            uint32_t data = 0;
            for (int i = 0; i < 4; ++i) {
                data = (data << 8) | key[k];
                k = (k + 1) % length;
            }
            word ^= data;
        }
    }
    // The zero block is enciphered 9 times for P and 512 times for S, and each output replaces the
    // next two words. Every encryption already uses the words replaced before it, so the order of
    // this loop and the next is part of the schedule.
    BlowfishBlock block = {0, 0};
    for (int i = 0; i < 18; i += 2) {
        Encrypt(block);
        p_[i] = block.left;
        p_[i + 1] = block.right;
    }
    for (auto& box : s_) {
        for (int i = 0; i < 256; i += 2) {
            Encrypt(block);
            box[i] = block.left;
            box[i + 1] = block.right;
        }
    }
}

void CbcEncrypt(const Blowfish& cipher, BlowfishBlock chain, size_t n, uint8_t* buffer)
{
    // The condition at + 8 <= n stops before a trailing partial block; chain is a copy, so the
    // caller's value stays as given.
    for (size_t at = 0; at + 8 <= n; at += 8) {
        BlowfishBlock block = LoadBlock(buffer + at);
        block.left ^= chain.left;
        block.right ^= chain.right;
        cipher.Encrypt(block);
        StoreBlock(block, buffer + at);
        chain = block;
    }
}

void CbcDecrypt(const Blowfish& cipher, BlowfishBlock chain, size_t n, uint8_t* buffer)
{
    for (size_t at = 0; at + 8 <= n; at += 8) {
        // The cipher text is saved before the in-place decrypt overwrites it, because the next
        // block chains from it.
        BlowfishBlock cipherText = LoadBlock(buffer + at);
        BlowfishBlock block = cipherText;
        cipher.Decrypt(block);
        block.left ^= chain.left;
        block.right ^= chain.right;
        StoreBlock(block, buffer + at);
        chain = cipherText;
    }
}

void BlowfishSetKey()
{
    g_snapshotCipher.SetKey(kSnapshotKey, sizeof kSnapshotKey);
    g_initialChain = kChainingSeed;
    g_snapshotCipher.Encrypt(g_initialChain);
}

void BlowfishEncryptCbc(size_t n, uint8_t* buffer)
{
    if (n > 0 && n % 8 == 0)
        CbcEncrypt(g_snapshotCipher, g_initialChain, n, buffer);
}

void BlowfishDecryptCbc(size_t n, uint8_t* buffer)
{
    if (n > 0 && n % 8 == 0)
        CbcDecrypt(g_snapshotCipher, g_initialChain, n, buffer);
}
