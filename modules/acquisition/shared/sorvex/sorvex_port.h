#pragma once
// CComPort: one serial port of the motor-controller board, opened as Win32
// opens "COMn" (the name resolved through the machine's serial-port map of
// platform/os) and set up raw at 115 200 baud, 8N1. Reads follow the port's
// time-outs: 50 ms between two bytes, 1 000 ms plus 10 ms per byte for the
// whole read, counted on the program's clock so that a mute board costs a
// test no real time.
//
// Answers of the board are a 2-byte header (echoed sequence byte, answer
// code) and a payload whose length the code alone fixes; every read ends
// with a purge of the receive side, so bytes that arrive after an answer are
// dropped.

#include <cstddef>
#include <cstdint>

#include "platform/os/serial_line.h"
#include "sdk/vq_root.h"

// The payload length of an answer code; -1 for a code the board never sends.
int32_t SorvexPayloadLength(uint8_t code);

class CComPort {
public:
    // `name` is one entry of the link's port-name table; it is not copied.
    CComPort(const char* name, IVQRoot* root);
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Opens and configures the port; *step receives the last configuration
    // step reached (1 open, 2 queues, 3 read settings, 4 write settings,
    // 5 read time-outs, 6 write time-outs, 7 purge). Non-zero on success.
    int32_t Open(int32_t* step);
    // One answer into `answer` (header at 0..1, payload behind it); 1 when it
    // came complete. *headerCount receives the header bytes read (0-2).
    int32_t ReadAnswer(uint8_t* answer, int32_t* headerCount);
    // The whole request within the write time-out (10 ms per byte plus 50 ms).
    bool Write(const uint8_t* bytes, size_t count);
    // Drops what was received and not read.
    void PurgeReceive();
    const char* Name() const { return m_pName; }
    int32_t IsOpen() const { return m_nOpen; }

private:
    // Reads exactly `count` bytes within the read time-outs; the number read.
    size_t ReadBytes(uint8_t* into, size_t count);

    const char* m_pName;
    IVQRoot* m_pRoot;
    int32_t m_nOpen = 0;
    kestrola::os::SerialLine m_Line;
};
