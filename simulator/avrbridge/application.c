// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the unit's application on its ATmega328P, at the unit's 19200 baud: once
// started it sends the identification line, as the QZ firmware does after a reset, and answers
// the parameter requests "L", "M", "N" and "O" with fixed records (output mode 1, 800 Hz, knob
// not reversed, 20 wpm); it ignores every other line. VERSION (such as 1.30) is the firmware
// version it names.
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
static const char outputMode[] PROGMEM = "#L1\r\n";
static const char tone[] PROGMEM = "#M800\r\n";
static const char reversed[] PROGMEM = "#N0\r\n";
static const char speed[] PROGMEM = "#O20\r\n";

__attribute__((used)) static const uint8_t body[BODY_BYTES] PROGMEM = {0x5A};

static void send(const char *text)
{
    for (; pgm_read_byte(text) != '\0'; ++text) {
        while (!(UCSR0A & _BV(UDRE0)))
            ;
        UDR0 = pgm_read_byte(text);
    }
}

static char receive(void)
{
    while (!(UCSR0A & _BV(RXC0)))
        ;
    return UDR0;
}

// The record that answers a line of the one letter request, or none.
static const char *answerTo(char request)
{
    switch (request) {
    case 'L':
        return outputMode;
    case 'M':
        return tone;
    case 'N':
        return reversed;
    case 'O':
        return speed;
    }
    return 0;
}

int main(void)
{
    UBRR0H = Divisor >> 8;
    UBRR0L = Divisor & 0xFF;
    UCSR0A = 0;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); // 8N1
    UCSR0B = _BV(TXEN0) | _BV(RXEN0);
    send(identification);
    char line[2];
    uint8_t length = 0;
    for (;;) {
        const char c = receive();
        if (c == '\n') {
            const char *answer = length == 1 ? answerTo(line[0]) : 0;
            if (answer)
                send(answer);
            length = 0;
        } else if (c != '\r' && length < sizeof line) {
            line[length++] = c;
        }
    }
}
