// SPDX-License-Identifier: GPL-3.0-or-later
// avrbridge: an ATmega328P emulated by simavr, its UART0 on a pseudo-terminal, as a board with
// a USB serial adapter is on a serial port.
//
//   avrbridge --bootloader BOOT.hex [--flash FLASH.bin] [--link PATH]
//
// The chip starts in its boot section (BOOTRST programmed, a 1024-word boot section), which
// holds the bootloader image. FLASH.bin, when given, is the chip's whole flash as raw bytes:
// read at start when it exists (else the flash starts erased), written back at exit, so that a
// later run finds what an interrupted one left. The slave's path (or PATH, a symbolic link to it)
// is printed on standard output once the chip runs.
//
// Opening the slave resets the chip, as the adapter's DTR line does through its capacitor; the
// chip runs on while the slave is closed. Bytes pass only while the slave's line settings match
// the chip's UART (8N1, within 3 % of its rate): at another rate a real receiver sees garbage.
// The chip runs in real time, so the bootloader's timeouts last as long as on a board.
// SIGTERM, SIGINT and SIGHUP end the run: the pseudo-terminal goes away at once, as an unplugged
// adapter does, and then the flash is written back.

#define _POSIX_C_SOURCE 200809L

#include "avrbridge.h"

#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <avr_uart.h>
#include <sim_hex.h>

enum {
    BootSectionByte = 0x7800, // BOOTSZ = 01: 1024 words at word 0x3C00
    FuseLow = 0xFF,           // external crystal, slowly rising power
    FuseHigh = 0xDA,          // BOOTSZ = 01, BOOTRST programmed
    FuseExtended = 0xFD,      // brown-out at 2.7 V
    MaxLagMs = 50,            // the chip catches up this far; time lost beyond it is dropped
};

static volatile sig_atomic_t stopRequested = 0;

static void requestStop(int signal)
{
    (void)signal;
    stopRequested = 1;
}

static int usage(void)
{
    fprintf(stderr, "usage: avrbridge --bootloader BOOT.hex [--flash FLASH.bin] [--link PATH]\n");
    return 2;
}

static int parseOptions(int argc, char **argv, struct Bridge *bridge)
{
    static const struct option options[] = {
        {"bootloader", required_argument, NULL, 'b'},
        {"flash", required_argument, NULL, 'f'},
        {"link", required_argument, NULL, 'l'},
        {NULL, 0, NULL, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", options, NULL)) != -1) {
        if (c == 'b')
            bridge->bootloaderPath = optarg;
        else if (c == 'f')
            bridge->flashPath = optarg;
        else if (c == 'l')
            bridge->linkPath = optarg;
        else
            return 0;
    }
    return optind == argc && bridge->bootloaderPath != NULL;
}

// The flash as the last run left it, or erased; then the bootloader over it.
static int loadFlash(struct Bridge *bridge)
{
    avr_t *avr = bridge->avr;
    const size_t size = avr->flashend + 1;
    memset(avr->flash, 0xFF, size);
    FILE *file = bridge->flashPath ? fopen(bridge->flashPath, "rb") : NULL;
    if (file) {
        const size_t read = fread(avr->flash, 1, size, file);
        fclose(file);
        if (read != size) {
            fprintf(stderr, "avrbridge: %s holds %zu bytes, not %zu\n", bridge->flashPath, read,
                    size);
            return 0;
        }
    }
    ihex_chunk_p chunks = NULL;
    const int count = read_ihex_chunks(bridge->bootloaderPath, &chunks);
    if (count <= 0) {
        fprintf(stderr, "avrbridge: cannot read the bootloader %s\n", bridge->bootloaderPath);
        return 0;
    }
    int fits = 1;
    for (int i = 0; i < count && fits; ++i) {
        fits = chunks[i].baseaddr >= BootSectionByte && chunks[i].baseaddr + chunks[i].size <= size;
        if (fits)
            avr_loadcode(avr, chunks[i].data, chunks[i].size, chunks[i].baseaddr);
    }
    free_ihex_chunks(chunks); // the chunks' data
    free(chunks);
    if (!fits)
        fprintf(stderr, "avrbridge: %s is not a bootloader for the boot section\n",
                bridge->bootloaderPath);
    return fits;
}

static int saveFlash(const struct Bridge *bridge)
{
    if (!bridge->flashPath)
        return 1;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", bridge->flashPath);
    FILE *file = fopen(temporary, "wb");
    const size_t size = bridge->avr->flashend + 1;
    int saved = file && fwrite(bridge->avr->flash, 1, size, file) == size;
    if (file)
        saved = fclose(file) == 0 && saved;
    saved = saved && rename(temporary, bridge->flashPath) == 0;
    if (!saved)
        fprintf(stderr, "avrbridge: cannot write %s: %s\n", bridge->flashPath, strerror(errno));
    return saved;
}

// Time passes in the sleep mode's cycles; the real-time pacing does the waiting.
static void sleepNot(avr_t *avr, avr_cycle_count_t howLong)
{
    (void)avr;
    (void)howLong;
}

static int makeChip(struct Bridge *bridge)
{
    bridge->avr = avr_make_mcu_by_name("atmega328p");
    if (!bridge->avr) {
        fprintf(stderr, "avrbridge: simavr has no atmega328p\n");
        return 0;
    }
    avr_t *avr = bridge->avr;
    avr_init(avr);
    avr->log = LOG_NONE; // a jump into erased flash would log every word it runs through
    avr->frequency = ChipHz;
    avr->sleep = sleepNot;
    avr->fuse[AVR_FUSE_LOW] = FuseLow;
    avr->fuse[AVR_FUSE_HIGH] = FuseHigh;
    avr->fuse[AVR_FUSE_EXT] = FuseExtended;
    // simavr does not read BOOTRST: the reset address is set to match it.
    avr->reset_pc = BootSectionByte;
    if (!loadFlash(bridge))
        return 0;
    connectUart(bridge);
    resetChip(bridge);
    return 1;
}

static long long nowNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Runs the chip for the cycles that the time since the last call allows.
static void runChip(struct Bridge *bridge, long long *lastNs, long long *credit)
{
    avr_t *avr = bridge->avr;
    const long long now = nowNs();
    *credit += (now - *lastNs) * (ChipHz / 1000000) / 1000;
    *lastNs = now;
    const long long maxLag = (long long)ChipHz / 1000 * MaxLagMs;
    if (*credit > maxLag) {
        bridge->lagCycles += *credit - maxLag;
        *credit = maxLag;
    }
    if (avr->state == cpu_Done || avr->state == cpu_Crashed) {
        *credit = 0; // halted until the next reset
        return;
    }
    const avr_cycle_count_t start = avr->cycle;
    while ((long long)(avr->cycle - start) < *credit && avr->state != cpu_Done &&
           avr->state != cpu_Crashed)
        avr_run(avr);
    *credit -= (long long)(avr->cycle - start);
}

static void pace(void)
{
    const struct timespec slice = {0, 1000000};
    nanosleep(&slice, NULL);
}

// The chip lives as long as the program: simavr has no call that frees it.
static struct Bridge bridge = {.master = -1};

int main(int argc, char **argv)
{
    if (!parseOptions(argc, argv, &bridge))
        return usage();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
    signal(SIGPIPE, SIG_IGN);

    if (!makeChip(&bridge) || !openLine(&bridge))
        return 1;
    printf("%s\n", bridge.linkPath ? bridge.linkPath : bridge.slavePath);
    fflush(stdout);

    long long lastNs = nowNs();
    long long credit = 0;
    while (!stopRequested) {
        runChip(&bridge, &lastNs, &credit);
        serveLine(&bridge);
        pace();
    }
    closeLine(&bridge); // first: the port goes away as the plug is pulled
    const int saved = saveFlash(&bridge);
    if (bridge.lagCycles > 0)
        fprintf(stderr, "avrbridge: the chip fell behind real time by %lld ms in all\n",
                bridge.lagCycles / (ChipHz / 1000));
    avr_terminate(bridge.avr);
    return saved ? 0 : 1;
}
