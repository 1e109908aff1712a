// A growable array and a short text for code that must not pull in the C++ library's run-time
// part: the music component goes into the sound DLL, which has to fit its 64 KiB without
// libstdc++ (no exceptions, no locale, no std::string or std::vector instantiations). Both types
// keep the standard members that code uses, so where they replace std::vector and std::string
// only the type's name changes.
//
// SmallVector holds trivially copyable records in one block from malloc, grown geometrically as
// std::vector grows. Running out of memory ends the process (abort), which is what std::vector
// amounts to in a program without exceptions; the music component's arrays are bounded by the
// module they unpack. ShortText holds up to 159 characters inline and never allocates; longer
// text is cut, which a reason or a format name never reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <class T>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "SmallVector moves its elements as bytes");

public:
    SmallVector() = default;
    SmallVector(const SmallVector& other) { CopyFrom(other); }
    SmallVector(SmallVector&& other) noexcept { Take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            clear();
            CopyFrom(other);
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = nullptr;
            size_ = capacity_ = 0;
            Take(other);
        }
        return *this;
    }
    ~SmallVector() { std::free(data_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void clear() { size_ = 0; }
    // New elements are value-initialised (a record's member initialisers, zero for numbers).
    void resize(size_t n) {
        Reserve(n);
        for (size_t i = size_; i < n; ++i) new (data_ + i) T();
        size_ = n;
    }
    void assign(size_t n, const T& value) {
        clear();
        Reserve(n);
        for (size_t i = 0; i < n; ++i) new (data_ + i) T(value);
        size_ = n;
    }
    void push_back(const T& value) {
        const T copy = value;  // value may lie inside the block that grows
        Reserve(size_ + 1);
        new (data_ + size_) T(copy);
        ++size_;
    }

private:
    // After the first resize, assign or push_back the block exists even for no elements, so that
    // &v[v.size()] (the place where elements would start) never binds a reference to null.
    void Reserve(size_t n) {
        if (n <= capacity_ && data_ != nullptr) return;
        size_t grown = capacity_ * 2 > n ? capacity_ * 2 : n;
        if (grown == 0) grown = 1;
        if (grown > SIZE_MAX / sizeof(T)) grown = n;
        if (n > SIZE_MAX / sizeof(T)) std::abort();
        void* block = std::realloc(data_, grown * sizeof(T));
        if (block == nullptr) std::abort();
        data_ = static_cast<T*>(block);
        capacity_ = grown;
    }
    void CopyFrom(const SmallVector& other) {
        Reserve(other.size_);
        if (other.size_ > 0) std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
    }
    void Take(SmallVector& other) {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

class ShortText {
public:
    static constexpr size_t kCapacity = 159;

    ShortText() = default;
    ShortText(const char* text) { Append(text); }  // NOLINT: converts like std::string does
    ShortText& operator=(const char* text) {
        size_ = 0;
        text_[0] = '\0';
        Append(text);
        return *this;
    }
    ShortText& operator+=(const ShortText& more) {
        Append(more.c_str());
        return *this;
    }
    friend ShortText operator+(ShortText a, const ShortText& b) { return a += b; }
    friend bool operator==(const ShortText& a, const ShortText& b) { return std::strcmp(a.text_, b.text_) == 0; }
    friend bool operator!=(const ShortText& a, const ShortText& b) { return !(a == b); }

    const char* c_str() const { return text_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void Append(const char* text) {
        if (text == nullptr) return;
        while (*text != '\0' && size_ < kCapacity) text_[size_++] = *text++;
        text_[size_] = '\0';
    }

    char text_[kCapacity + 1] = {};
    size_t size_ = 0;
};

// A number in decimal, as std::to_string writes it.
inline ShortText DecimalText(long long n) {
    char digits[24];
    size_t at = sizeof digits;
    digits[--at] = '\0';
    unsigned long long magnitude = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits[--at] = '-';
    return ShortText(digits + at);
}
