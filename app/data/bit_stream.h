#pragma once
// Bit writer and reader of the chunk coder: bits go high bits first into
// bytes. Codes of any length are supported (the adaptive tree can grow deeper
// than 16 levels).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class BitWriter {
public:
    BitWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

    // Appends the low `count` bits of `value` (count <= 32), high bit first.
    // Returns false once the output would not fit.
    bool WriteBits(int count, uint32_t value) {
        buffer_ = (buffer_ << count) | (value & ((uint64_t{1} << count) - 1));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            if (!put(static_cast<uint8_t>(buffer_ >> pending_))) return false;
        }
        return true;
    }

    // Writes a partial last byte with its remaining low bits 0.
    bool FlushBits() {
        if (pending_ > 0) {
            const bool ok = put(static_cast<uint8_t>(buffer_ << (8 - pending_)));
            pending_ = 0;
            return ok;
        }
        return true;
    }

    size_t size() const { return size_; }
    bool full() const { return overflow_; }

private:
    bool put(uint8_t byte) {
        if (size_ >= capacity_) {
            overflow_ = true;
            return false;
        }
        out_[size_++] = byte;
        return true;
    }

    uint8_t* out_;
    size_t capacity_;
    size_t size_ = 0;
    uint64_t buffer_ = 0;
    int pending_ = 0;
    bool overflow_ = false;
};

// Reads high bits first through a 64-bit window that is refilled a word at a
// time; past the end of the input it yields zero bits.
class BitReader {
public:
    BitReader(const uint8_t* in, size_t count)
        : end_(in + count), left_(static_cast<ptrdiff_t>(count)) {}

    // At least 57 bits are ready after a refill.
    void Refill() {
        if (available_ > 56) return;
        if (left_ >= 8) {
            // The low bits past the whole bytes taken are the next stream
            // bits: loading them again later sets them to the same values.
            uint64_t word;
            std::memcpy(&word, end_ - left_, 8);
            buffer_ |= loadBigEndian(word) >> available_;
            left_ -= (63 - available_) >> 3;
            available_ |= 56;
        } else {
            while (available_ <= 56) {
                const uint64_t byte = left_ > 0 ? end_[-left_] : 0;
                buffer_ |= byte << (56 - available_);
                --left_;
                available_ += 8;
            }
        }
    }

    // The next `count` bits (1 to 57, after a refill) without taking them.
    uint32_t PeekBits(int count) const { return static_cast<uint32_t>(buffer_ >> (64 - count)); }
    void SkipBits(int count) {
        buffer_ <<= count;
        available_ -= count;
    }

    // One bit; the caller keeps at least one ready (see Refill).
    int TakeBit() {
        const int bit = static_cast<int>(buffer_ >> 63);
        buffer_ <<= 1;
        --available_;
        return bit;
    }
    int available() const { return available_; }

    int ReadBit() {
        if (available_ < 1) Refill();
        return TakeBit();
    }

    int ReadOctet() {
        if (available_ < 8) Refill();
        const int octet = static_cast<int>(PeekBits(8));
        SkipBits(8);
        return octet;
    }

    // True when more bits were taken than the input holds.
    bool overrun() const { return left_ * 8 + available_ < 0; }

private:
    static uint64_t loadBigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }

    // The input is read from its end back by the bytes left (below zero
    // once past the end): two registers where a start, a count and a place
    // would take three.
    const uint8_t* end_;
    ptrdiff_t left_;
    // Ready bits at the top; below them either zeros or the following bits.
    uint64_t buffer_ = 0;
    int available_ = 0;
};
