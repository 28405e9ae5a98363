// Passwords and login tokens: every buffer they occupy is overwritten when it
// is given back, growth included, so no copy is left in freed memory.
#pragma once
#include <cstddef>
#include <new>
#include <string>
#include <vector>

// Overwrites size bytes in a way the compiler may not leave out.
void WipeSecret(void* data, size_t size);

template <class T>
struct WipingAllocator {
    typedef T value_type;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, size_t n)
    {
        WipeSecret(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const WipingAllocator<U>&) const { return false; }
};

typedef std::vector<char, WipingAllocator<char> > SecretBytes;

SecretBytes SecretOf(const char* text);
void Append(SecretBytes& to, const char* text);
void Append(SecretBytes& to, const SecretBytes& bytes);
// Appends the Base64 form of bytes (standard alphabet, "=" padding).
void AppendBase64(SecretBytes& to, const SecretBytes& bytes);
