// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sim_avr.h>
#include <sim_irq.h>

#include <stddef.h>
#include <stdint.h>

enum {
    ChipHz = 16000000, // the board's crystal
    LineBufferBytes = 4096,
};

// The emulated chip and the pseudo-terminal its UART0 is wired to.
struct Bridge {
    const char *bootloaderPath;
    const char *flashPath; // the flash kept across runs; NULL: erased at start, not kept
    const char *linkPath;  // a symbolic link to the slave; NULL: none
    avr_t *avr;
    avr_irq_t *uartInput; // bytes for the chip's receiver
    int master;
    char slavePath[128];
    int slaveOpen;     // someone holds the slave open
    int receiverFull;  // the UART's input queue is full (XOFF): hold further bytes back
    int mismatchShown; // the last mismatch of line settings has been told
    uint8_t toChip[LineBufferBytes];
    size_t toChipBytes;
    uint8_t toLine[LineBufferBytes];
    size_t toLineBytes;
    long long lagCycles; // cycles the chip could not run in real time
};

// Wires the chip's UART0 to the bridge's buffers (line.c).
void connectUart(struct Bridge *bridge);
// Resets the chip as an external reset does.
void resetChip(struct Bridge *bridge);
// Opens the pseudo-terminal, its slave closed, and makes the link. False with a message.
int openLine(struct Bridge *bridge);
// Watches the slave being opened and closed, and moves the bytes both ways. Never blocks.
void serveLine(struct Bridge *bridge);
// Closes the pseudo-terminal: its slave goes away. Removes the link.
void closeLine(struct Bridge *bridge);
