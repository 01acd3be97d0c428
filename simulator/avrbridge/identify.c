// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the unit's application on its ATmega328P: once started it sends the unit's
// identification line at the unit's 19200 baud, as the QZ firmware does after a reset, and then
// stays quiet. VERSION (such as 1.30) is the firmware version it names.
//
// BODY_BYTES of constant data stand for the bulk of a real firmware. The linker puts program
// memory data right after the interrupt vectors and the code after it, so an image written only
// in part holds the new vectors but not the code they jump to: the chip runs into erased flash,
// and through it into the bootloader, and the unit never identifies itself.

#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

#define TEXT_OF(x) #x
#define TEXT(x) TEXT_OF(x)

enum { Divisor = F_CPU / (16UL * 19200) - 1 };

static const char identification[] PROGMEM = "DA10 v" TEXT(VERSION) " S/N : 50731 \r\n";

__attribute__((used)) static const uint8_t body[BODY_BYTES] PROGMEM = {0x5A};

static void send(char c)
{
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    UDR0 = c;
}

int main(void)
{
    UBRR0H = Divisor >> 8;
    UBRR0L = Divisor & 0xFF;
    UCSR0A = 0;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); // 8N1
    UCSR0B = _BV(TXEN0) | _BV(RXEN0);
    for (const char *p = identification; pgm_read_byte(p) != '\0'; ++p)
        send(pgm_read_byte(p));
    for (;;)
        ;
}
