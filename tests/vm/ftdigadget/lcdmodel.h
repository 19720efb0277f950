/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * The LCD module as the VM test's software adapters see it on their pins: a small SED1330-family controller
 * (display memory, cursor, MWRITE/MREAD, CSRW/CSRR, CSRDIR, the status byte with its flag D6) behind eight
 * data wires and an A0 wire that may be faulty. Written apart from the program's own virtual display on purpose, so that the
 * two can disagree. Plain C that builds as C++ and in the kernel, so a GPIO chip can carry it as well.
 *
 * The host calls lcd_set_pins() whenever a pin changes and lcd_read() when it samples D0-D7; both take the
 * module's time in ns. All D0-D7 numbers are the adapter's; the wires map them to the module's lines.
 *
 * Behaviour chosen where the manual was not at hand:
 * - a read with A0 = 0 gives the status byte, bit 6 the flag and all other bits 0; with A0 = 1 the byte at the
 *   cursor after MREAD (the cursor steps by CSRDIR as /RD rises), the cursor's low byte, then its high byte,
 *   after CSRR; after any other command the module leaves D0-D7 undriven;
 * - the flag is "X line standby" as the S1D13305 manual (section 14) has it: 1 in the retrace part of every
 *   line, the (TC/R - C/R) character times after the (C/R + 1) shown, of 9 clocks at 7 MHz (about 70 Hz
 *   frames for this module's settings); it runs after reset with C/R 39 and TC/R 45 and stops (0) in SLEEP
 *   IN until the next SYSTEM SET, and without a clock (LCD_NO_CLOCK);
 * - the module's byte is on D0-D7 LCD_ACCESS_NS after /RD fell (/CS low, RES high; LCD_SLOW_ACCESS_NS for a
 *   slow module), until /RD rises;
 * - an undriven data wire reads high, as does a wire no module is on.
 */
#ifndef DT_LCDMODEL_H
#define DT_LCDMODEL_H

#ifdef __KERNEL__
#include <linux/string.h>
#else
#include <string.h>
#endif

#define LCD_ACCESS_NS 150
#define LCD_SLOW_ACCESS_NS 400
#define LCD_OSC_HZ 7000000ULL

enum lcd_fault {
	LCD_HEALTHY,
	LCD_D3_STUCK_0,   /* the wire to the module's D3 shorted to ground */
	LCD_D4_D5_SWAPPED, /* the adapter's D4 on the module's D5 and its D5 on D4 */
	LCD_NO_MODULE,    /* nothing on the bus: the data wires float high */
	LCD_A0_STUCK_LOW, /* the module's A0 held low from power-on */
	LCD_A0_STUCK_HIGH, /* ... held high */
	LCD_NO_CLOCK,     /* the oscillator does not run: the flag stands at 0 */
	LCD_SLOW,         /* the byte comes only LCD_SLOW_ACCESS_NS after /RD fell */
};

/* What stands on the adapter's side of the wires; 0/1 levels for the control lines. */
struct lcd_pins {
	unsigned char data;  /* D0-D7 as the adapter drives them */
	unsigned char drive; /* which of D0-D7 the adapter drives */
	unsigned char wr, a0, rd, cs, res;
};

/* Safety faults lcd_set_pins() reports when they begin. */
#define LCD_DRIVE_WHILE_RD 1 /* the adapter drives D0-D7 while /RD is low */
#define LCD_WR_AND_RD 2      /* /WR and /RD low together */

struct lcd_model {
	enum lcd_fault fault;
	unsigned int mask; /* memory size - 1 */
	struct lcd_pins pins;
	int unsafe; /* LCD_* faults standing now */
	/* the controller */
	unsigned char command;
	unsigned int param; /* parameters taken since the command */
	unsigned char cr, tcr; /* C/R and TC/R of SYSTEM SET */
	unsigned int ap;
	unsigned int cursor;
	int step;
	int sleeping;
	unsigned int csrr_byte; /* which cursor byte the next CSRR read gives */
	int reading;            /* /RD is low on a selected module */
	int read_a0;
	unsigned long long read_since;
	int out_driven;
	unsigned char out;      /* the byte the module puts on its D0-D7 */
	unsigned long writes, reads, status_reads;
	unsigned long samples; /* lcd_read() calls, whether a module answers or not */
	unsigned char memory[65536];
};

static inline void lcd_reset(struct lcd_model *m)
{
	m->command = 0;
	m->param = 0;
	m->cr = 39;
	m->tcr = 45;
	m->ap = 40;
	m->cursor = 0;
	m->step = 1;
	m->sleeping = 0;
	m->csrr_byte = 0;
	m->reading = 0;
}

/* kb: 8, 16, 32 or 64; the memory repeats above it, as the address lines the module leaves out decide. */
static inline void lcd_init(struct lcd_model *m, enum lcd_fault fault, unsigned int kb)
{
	memset(m, 0, sizeof(*m));
	m->fault = fault;
	m->mask = kb * 1024 - 1;
	m->pins.wr = m->pins.a0 = m->pins.rd = m->pins.cs = m->pins.res = 1;
	lcd_reset(m);
}

/* The adapter's D bit on the module's line `bit`. */
static inline unsigned int lcd_wire(const struct lcd_model *m, unsigned int bit)
{
	if (m->fault == LCD_D4_D5_SWAPPED && (bit == 4 || bit == 5))
		return 9 - bit;
	return bit;
}

/* Levels on the wires, seen from the module's side (module = 1) or the adapter's. */
static inline unsigned char lcd_levels(const struct lcd_model *m, int module_side, unsigned long long now)
{
	unsigned char level = 0;
	unsigned int bit;
	unsigned long long access = m->fault == LCD_SLOW ? LCD_SLOW_ACCESS_NS : LCD_ACCESS_NS;
	int module_drives = m->fault != LCD_NO_MODULE && m->reading && m->out_driven &&
			    now - m->read_since >= access;

	for (bit = 0; bit < 8; ++bit) {
		unsigned int at = lcd_wire(m, bit); /* adapter bit `at` is wired to module line `bit` */
		int v = 1;

		if (m->pins.drive & (1u << at))
			v = (m->pins.data >> at) & 1;
		else if (module_drives)
			v = (m->out >> bit) & 1;
		if (m->fault == LCD_D3_STUCK_0 && bit == 3)
			v = 0;
		if (v)
			level |= module_side ? (1u << bit) : (1u << at);
	}
	return level;
}

static inline int lcd_standby(const struct lcd_model *m, unsigned long long now)
{
	/* One character time is 9 clocks. */
	unsigned long long line = 9ULL * (m->tcr + 1u) * 1000000000ULL / LCD_OSC_HZ;
	unsigned long long active = 9ULL * (m->cr + 1u) * 1000000000ULL / LCD_OSC_HZ;

	if (m->sleeping || line == 0 || m->fault == LCD_NO_CLOCK)
		return 0;
	if (active >= line)
		active = line - 1;
	return now % line >= active;
}

static inline void lcd_command(struct lcd_model *m, unsigned char c)
{
	m->command = c;
	m->param = 0;
	if (c == 0x40)
		m->sleeping = 0;
	else if (c == 0x53)
		m->sleeping = 1;
	else if (c >= 0x4C && c <= 0x4F)
		m->step = c == 0x4C ? 1 : c == 0x4D ? -1 : c == 0x4E ? -(int)m->ap : (int)m->ap;
	else if (c == 0x47)
		m->csrr_byte = 0;
}

static inline void lcd_data(struct lcd_model *m, unsigned char v)
{
	unsigned int p = m->param++;

	switch (m->command) {
	case 0x40:
		if (p == 3)
			m->cr = v;
		else if (p == 4)
			m->tcr = v;
		else if (p == 6)
			m->ap = (m->ap & 0xFF00) | v;
		else if (p == 7)
			m->ap = (m->ap & 0x00FF) | (unsigned int)v << 8;
		break;
	case 0x46:
		if (p == 0)
			m->cursor = (m->cursor & 0xFF00) | v;
		else if (p == 1)
			m->cursor = (m->cursor & 0x00FF) | (unsigned int)v << 8;
		break;
	case 0x42:
		m->memory[m->cursor & m->mask] = v;
		m->cursor = (m->cursor + m->step) & 0xFFFF;
		++m->writes;
		break;
	}
}

/* The byte the module answers a read with, fixed as /RD falls. */
static inline void lcd_read_begins(struct lcd_model *m, unsigned long long now)
{
	m->reading = 1;
	m->read_a0 = m->pins.a0;
	m->read_since = now;
	m->out_driven = 1;
	if (!m->pins.a0) {
		m->out = lcd_standby(m, now) ? 0x40 : 0x00;
		++m->status_reads;
	} else if (m->command == 0x43) {
		m->out = m->memory[m->cursor & m->mask];
		++m->reads;
	} else if (m->command == 0x47) {
		m->out = (m->cursor >> (8 * (m->csrr_byte & 1))) & 0xFF;
	} else {
		m->out_driven = 0;
	}
}

static inline void lcd_read_ends(struct lcd_model *m)
{
	if (m->read_a0 && m->command == 0x43)
		m->cursor = (m->cursor + m->step) & 0xFFFF;
	else if (m->read_a0 && m->command == 0x47)
		++m->csrr_byte;
	m->reading = 0;
}

/* The adapter's pins changed to *p. Returns the safety faults that began with this change. */
static inline int lcd_set_pins(struct lcd_model *m, const struct lcd_pins *pins, unsigned long long now)
{
	struct lcd_pins was = m->pins;
	struct lcd_pins seen = *pins; /* as the module's side of the wires has them */
	const struct lcd_pins *p = &seen;
	int unsafe = 0, began;
	int selected = m->fault != LCD_NO_MODULE && !p->cs && p->res;

	if (m->fault == LCD_A0_STUCK_LOW || m->fault == LCD_A0_STUCK_HIGH)
		seen.a0 = m->fault == LCD_A0_STUCK_HIGH;

	if (!p->rd && p->drive)
		unsafe |= LCD_DRIVE_WHILE_RD;
	if (!p->rd && !p->wr)
		unsafe |= LCD_WR_AND_RD;
	began = unsafe & ~m->unsafe;
	m->unsafe = unsafe;

	if (!p->res) {
		lcd_reset(m);
		m->pins = *p;
		return began;
	}
	/* Latched as /WR rises, with A0 as it stood while /WR was low. */
	if (!was.wr && p->wr && !was.cs && selected) {
		unsigned char v;

		m->pins = *p;
		v = lcd_levels(m, 1, now);
		if (was.a0)
			lcd_command(m, v);
		else
			lcd_data(m, v);
	}
	if (m->reading && (p->rd || !selected))
		lcd_read_ends(m);
	m->pins = *p;
	if (!m->reading && !p->rd && selected)
		lcd_read_begins(m, now);
	return began;
}

/* D0-D7 as the adapter samples them. */
static inline unsigned char lcd_read(struct lcd_model *m, unsigned long long now)
{
	++m->samples;
	return lcd_levels(m, 0, now);
}

#endif
