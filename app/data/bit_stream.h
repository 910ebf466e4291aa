#pragma once
// Bit writer and reader of the chunk coder: bits go high bits first into
// bytes. Codes of any length are supported (the adaptive tree can grow deeper
// than 16 levels).

#include <cstddef>
#include <cstdint>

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

class BitReader {
public:
    BitReader(const uint8_t* in, size_t count) : in_(in), count_(count) {}

    int ReadBit() {
        refill(1);
        --pending_;
        ++consumed_;
        return static_cast<int>((buffer_ >> pending_) & 1);
    }

    int ReadOctet() {
        refill(8);
        pending_ -= 8;
        consumed_ += 8;
        return static_cast<int>((buffer_ >> pending_) & 0xFF);
    }

    // True when more bits were taken than the input holds.
    bool overrun() const { return consumed_ > count_ * 8; }

private:
    // Past the end of the input the reader yields zero bits.
    void refill(int need) {
        while (pending_ < need) {
            const uint8_t byte = next_ < count_ ? in_[next_] : 0;
            ++next_;
            buffer_ = (buffer_ << 8) | byte;
            pending_ += 8;
        }
    }

    const uint8_t* in_;
    size_t count_;
    size_t next_ = 0;
    uint64_t buffer_ = 0;
    int pending_ = 0;
    uint64_t consumed_ = 0;
};
