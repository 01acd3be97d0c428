// SPDX-License-Identifier: GPL-3.0-or-later
// The pseudo-terminal side of avrbridge: the chip's UART0 wired to the master, the slave's opens
// seen as resets, and the line settings compared with the UART's.
#define _XOPEN_SOURCE 600
#define _DEFAULT_SOURCE

#include "avrbridge.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <avr_uart.h>
#include <sim_io.h>
#include <sim_regbit.h>

// ATmega328P data-space addresses of UART0's registers.
enum {
    Ucsr0a = 0xC0,
    Ucsr0b = 0xC1,
    Ubrr0l = 0xC4,
    Ubrr0h = 0xC5,
    U2x0 = 1 << 1,
    Rxen0 = 1 << 4,
    TolerancePercent = 3,
};

static int chipBaud(const avr_t *avr)
{
    const int divisor = avr->data[Ubrr0l] | ((avr->data[Ubrr0h] & 0x0F) << 8);
    const int perBit = (avr->data[Ucsr0a] & U2x0) ? 8 : 16;
    return ChipHz / (perBit * (divisor + 1));
}

static int lineBaud(speed_t speed)
{
    static const struct {
        speed_t speed;
        int baud;
    } rates[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},      {B9600, 9600},
                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},    {B115200, 115200},
                 {B230400, 230400}, {B500000, 500000}, {B1000000, 1000000}};
    for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
        if (rates[i].speed == speed)
            return rates[i].baud;
    }
    return 0;
}

// Whether a byte crosses the line unchanged: the slave's settings are the UART's. A mismatch is
// told once until the settings match again.
static int settingsMatch(struct Bridge *bridge)
{
    struct termios tio;
    if (tcgetattr(bridge->master, &tio) != 0)
        return 0;
    const int line = lineBaud(cfgetospeed(&tio));
    const int chip = chipBaud(bridge->avr);
    const int eightNoneOne =
        (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & PARENB) && !(tio.c_cflag & CSTOPB);
    const int matches = eightNoneOne && abs(line - chip) * 100 <= chip * TolerancePercent;
    if (!matches && !bridge->mismatchShown)
        fprintf(stderr, "avrbridge: the line is at %d baud%s, the chip's UART at %d: bytes lost\n",
                line, eightNoneOne ? "" : " (not 8N1)", chip);
    bridge->mismatchShown = !matches;
    return matches;
}

static void fromChip(avr_irq_t *irq, uint32_t value, void *param)
{
    (void)irq;
    struct Bridge *bridge = param;
    if (!bridge->slaveOpen || !settingsMatch(bridge) || bridge->toLineBytes == LineBufferBytes)
        return;
    bridge->toLine[bridge->toLineBytes++] = (uint8_t)value;
}

static void receiverFull(avr_irq_t *irq, uint32_t value, void *param)
{
    (void)irq;
    (void)value;
    ((struct Bridge *)param)->receiverFull = 1;
}

static void receiverReady(avr_irq_t *irq, uint32_t value, void *param)
{
    (void)irq;
    (void)value;
    ((struct Bridge *)param)->receiverFull = 0;
}

void connectUart(struct Bridge *bridge)
{
    avr_t *avr = bridge->avr;
    // No sleeping while the firmware polls its receiver, and nothing printed: the bridge paces
    // the chip and carries its bytes.
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    const uint32_t uart = AVR_IOCTL_UART_GETIRQ('0');
    bridge->uartInput = avr_io_getirq(avr, uart, UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr, uart, UART_IRQ_OUTPUT), fromChip, bridge);
    avr_irq_register_notify(avr_io_getirq(avr, uart, UART_IRQ_OUT_XOFF), receiverFull, bridge);
    avr_irq_register_notify(avr_io_getirq(avr, uart, UART_IRQ_OUT_XON), receiverReady, bridge);
}

void resetChip(struct Bridge *bridge)
{
    avr_reset(bridge->avr);
    avr_regbit_set(bridge->avr, bridge->avr->reset_flags.extrf);
    bridge->receiverFull = 0;
    bridge->toChipBytes = 0;
}

int openLine(struct Bridge *bridge)
{
    bridge->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (bridge->master < 0 || grantpt(bridge->master) != 0 || unlockpt(bridge->master) != 0 ||
        !ptsname(bridge->master)) {
        fprintf(stderr, "avrbridge: no pseudo-terminal: %s\n", strerror(errno));
        return 0;
    }
    snprintf(bridge->slavePath, sizeof bridge->slavePath, "%s", ptsname(bridge->master));
    // Raw from the start; opened and closed once, so that the master reports the hang-up until
    // someone opens the slave.
    const int slave = open(bridge->slavePath, O_RDWR | O_NOCTTY);
    struct termios tio;
    if (slave >= 0 && tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    if (slave >= 0)
        close(slave);
    fcntl(bridge->master, F_SETFL, fcntl(bridge->master, F_GETFL) | O_NONBLOCK);
    fcntl(bridge->master, F_SETFD, FD_CLOEXEC);
    if (!bridge->linkPath)
        return 1;
    struct stat existing;
    if (lstat(bridge->linkPath, &existing) == 0 && S_ISLNK(existing.st_mode))
        unlink(bridge->linkPath);
    if (symlink(bridge->slavePath, bridge->linkPath) != 0) {
        fprintf(stderr, "avrbridge: cannot link %s: %s\n", bridge->linkPath, strerror(errno));
        return 0;
    }
    return 1;
}

void closeLine(struct Bridge *bridge)
{
    if (bridge->linkPath)
        unlink(bridge->linkPath);
    if (bridge->master >= 0)
        close(bridge->master);
    bridge->master = -1;
}

static void readLine(struct Bridge *bridge)
{
    uint8_t bytes[LineBufferBytes];
    const size_t room = LineBufferBytes - bridge->toChipBytes;
    const ssize_t n = read(bridge->master, bytes, room);
    if (n <= 0 || !settingsMatch(bridge) || !(bridge->avr->data[Ucsr0b] & Rxen0))
        return; // a receiver that is off, or at another rate, takes nothing from the line
    memcpy(bridge->toChip + bridge->toChipBytes, bytes, (size_t)n);
    bridge->toChipBytes += (size_t)n;
}

static void writeLine(struct Bridge *bridge)
{
    const ssize_t n = write(bridge->master, bridge->toLine, bridge->toLineBytes);
    if (n <= 0)
        return;
    memmove(bridge->toLine, bridge->toLine + n, bridge->toLineBytes - (size_t)n);
    bridge->toLineBytes -= (size_t)n;
}

// Hands the chip's receiver what it can queue; the UART takes them in at its own rate.
static void feedChip(struct Bridge *bridge)
{
    size_t fed = 0;
    while (!bridge->receiverFull && fed < bridge->toChipBytes)
        avr_raise_irq(bridge->uartInput, bridge->toChip[fed++]);
    memmove(bridge->toChip, bridge->toChip + fed, bridge->toChipBytes - fed);
    bridge->toChipBytes -= fed;
}

void serveLine(struct Bridge *bridge)
{
    struct pollfd fd = {bridge->master, POLLIN, 0};
    if (bridge->toLineBytes > 0)
        fd.events |= POLLOUT;
    if (poll(&fd, 1, 0) < 0)
        return;
    if (fd.revents & POLLHUP) {
        if (bridge->slaveOpen)
            fprintf(stderr, "avrbridge: %s closed\n", bridge->slavePath);
        bridge->slaveOpen = 0;
        bridge->toChipBytes = 0;
        bridge->toLineBytes = 0;
        return;
    }
    if (!bridge->slaveOpen) {
        fprintf(stderr, "avrbridge: %s opened: the chip resets\n", bridge->slavePath);
        bridge->slaveOpen = 1;
        resetChip(bridge);
    }
    if (fd.revents & POLLIN)
        readLine(bridge);
    if (fd.revents & POLLOUT)
        writeLine(bridge);
    feedChip(bridge);
}
