// Builds packed streams by hand for the unpacker's tests, benchmark and fuzz seeds: a sequence of
// literals and matches is turned into tag words, gamma codes and bytes in the order the decoder
// consumes them, while the expected output is produced beside it by a plain byte-by-byte copy.
// No match search: the caller says what each step is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PackedStreamWriter {
public:
    // The first byte of every stream is a literal without a control bit.
    explicit PackedStreamWriter(uint8_t first) {
        stream_.push_back(first);
        output_.push_back(first);
    }

    void Literal(uint8_t byte) {
        PutBit(0);
        stream_.push_back(byte);
        output_.push_back(byte);
    }

    // length >= 4, offset >= 1; an offset reaching before the output is written as asked (for
    // damaged streams) and then leaves the expected output alone.
    void Match(uint32_t length, uint32_t offset) {
        PutBit(1);
        PutGamma(length - 2);
        PutGamma((offset - 1) / 256 + 2);
        stream_.push_back(uint8_t((offset - 1) & 0xFF));
        if (offset > output_.size()) return;
        for (uint32_t i = 0; i < length; ++i) output_.push_back(output_[output_.size() - offset]);
    }

    void PutBit(int bit) {
        if (bitsLeft_ == 0) {
            tagAt_ = stream_.size();
            stream_.push_back(0);
            stream_.push_back(0);
            bitsLeft_ = 16;
        }
        --bitsLeft_;
        if (bit) {
            const uint16_t tag = uint16_t(stream_[tagAt_] | stream_[tagAt_ + 1] << 8 | 1u << bitsLeft_);
            stream_[tagAt_] = uint8_t(tag & 0xFF);
            stream_[tagAt_ + 1] = uint8_t(tag >> 8);
        }
    }

    // value >= 2: the digits after the leading 1, each followed by a continue bit.
    void PutGamma(uint32_t value) {
        int top = 31;
        while (!(value >> top & 1)) --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            PutBit(int(value >> bit & 1));
            PutBit(bit > 0 ? 1 : 0);
        }
    }

    const std::vector<uint8_t>& Stream() const { return stream_; }
    const std::vector<uint8_t>& Output() const { return output_; }

    // "KLUV", the unpacked size, then the stream.
    std::vector<uint8_t> Payload(uint32_t unpackedSize) const {
        std::vector<uint8_t> payload = {'K', 'L', 'U', 'V', uint8_t(unpackedSize), uint8_t(unpackedSize >> 8),
                                        uint8_t(unpackedSize >> 16), uint8_t(unpackedSize >> 24)};
        payload.insert(payload.end(), stream_.begin(), stream_.end());
        return payload;
    }
    std::vector<uint8_t> Payload() const { return Payload(uint32_t(output_.size())); }

private:
    std::vector<uint8_t> stream_;
    std::vector<uint8_t> output_;
    size_t tagAt_ = 0;
    int bitsLeft_ = 0;
};
