# SPDX-License-Identifier: GPL-2.0-or-later
##
## Protocol decoder for the SED1330 family's 8080 bus; part of displaytest.
##
## Copyright (C) 2026 The displaytest developers
##
## This program is free software; you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation; either version 2 of the License, or
## (at your option) any later version.
##
## This program is distributed in the hope that it will be useful,
## but WITHOUT ANY WARRANTY; without even the implied warranty of
## MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
## GNU General Public License for more details.
##
## You should have received a copy of the GNU General Public License
## along with this program; if not, see <https://www.gnu.org/licenses/>.
##

import sigrokdecode as srd

# Channel indices: d0..d7 first, then the required strobe and A0, then the optional /CS and /RD.
WR, A0, CS, RD = 8, 9, 10, 11

# Annotation classes.
A_CODE, A_PARAM, A_DATA, A_COMMAND, A_WARNING, A_PLAIN, A_STATUS, A_READ = range(8)

SYSTEM_SET, SCROLL, CSRFORM, CGRAM_ADR = 0x40, 0x44, 0x5D, 0x5C
CSRDIR_RIGHT, CSRDIR_DOWN = 0x4C, 0x4F
OVLAY, HDOT_SCR, DISP_OFF, DISP_ON = 0x5B, 0x5A, 0x58, 0x59
CSRW, CSRR, MWRITE, MREAD, SLEEP_IN = 0x46, 0x47, 0x42, 0x43, 0x53

# Mnemonics as the program's command log prints them, and a short form for zoomed-out views.
NAMES = {
    SYSTEM_SET: ('SYSTEM SET', 'SYS'), SCROLL: ('SCROLL', 'SCR'), CSRFORM: ('CSRFORM', 'CSF'),
    CGRAM_ADR: ('CGRAM ADR', 'CGA'), 0x4C: ('CSRDIR', 'CD'), 0x4D: ('CSRDIR', 'CD'),
    0x4E: ('CSRDIR', 'CD'), 0x4F: ('CSRDIR', 'CD'), OVLAY: ('OVLAY', 'OVL'), HDOT_SCR: ('HDOT SCR', 'HDS'),
    DISP_OFF: ('DISP OFF', 'OFF'), DISP_ON: ('DISP ON', 'ON'), CSRW: ('CSRW', 'CW'), CSRR: ('CSRR', 'CR'),
    MWRITE: ('MWRITE', 'MW'), MREAD: ('MREAD', 'MR'), SLEEP_IN: ('SLEEP IN', 'SLP'),
}
# Parameters each command takes; the controller ignores any beyond.
PARAM_COUNT = {SYSTEM_SET: 8, SCROLL: 10, CSRFORM: 2, CGRAM_ADR: 2, OVLAY: 1, HDOT_SCR: 1,
               DISP_OFF: 1, DISP_ON: 1, CSRW: 2}
# Commands whose sequence is incomplete when another command cuts it short. DISP ON/OFF work without
# their attribute byte and the two CSRW bytes are registers of their own, so those two are never short.
SHORT_UNLESS = {SYSTEM_SET: (8,), CSRFORM: (2,), CGRAM_ADR: (2,), OVLAY: (1,), HDOT_SCR: (1,),
                SCROLL: (3, 6, 8, 10)}
DIRECTIONS = ('right', 'left', 'up', 'down')
COMBINE = ('OR', 'XOR', 'AND', 'Priority-OR')
CURSOR_ATTR = ('off', 'on', 'flashing ~2 Hz', 'flashing ~1 Hz')
BLOCK_ATTR = ('off', 'on', 'flashing ~2 Hz', 'flashing ~16 Hz')
SCROLL_NAMES = ('SAD1L', 'SAD1H', 'SL1', 'SAD2L', 'SAD2H', 'SL2', 'SAD3L', 'SAD3H', 'SAD4L', 'SAD4H')
MAX_TEXT = 64


def char_of(value):
    return chr(value) if 0x20 <= value < 0x7F else '\u00b7'


class Registers:
    '''What the decoder needs to know of the controller: the cursor and the layout of the text blocks.'''

    def __init__(self):
        # The values the program's virtual display starts with.
        self.fx, self.fy, self.lf, self.ap = 7, 7, 0, 0
        self.sad = [0, 0, 0, 0]
        self.sl1 = 0
        self.dm1 = self.dm2 = self.ov = False
        self.csr = 0
        self.dir = 0
        self.low = 0  # first half of a two-byte address

    def step(self):
        delta = (1, -1, -self.ap, self.ap)[self.dir]
        self.csr = (self.csr + delta) & 0xFFFF

    def text_areas(self):
        '''(start, size) of the blocks shown as text: blocks 1 and 3 in two-layer mode.'''
        if self.ov:
            return []
        lines = self.lf + 1
        rows = lambda n: (n + self.fy) // (self.fy + 1)
        first = min(self.sl1 + 1, lines)
        areas = []
        if not self.dm1:
            areas.append((self.sad[0], rows(first) * self.ap))
        if first < lines and not self.dm2:
            areas.append((self.sad[2], rows(lines - first) * self.ap))
        return areas


class Command:
    '''A command byte and what followed it, or a stretch of its bytes with an annotation of its own.'''

    def __init__(self, code, ss, es, kind='COMMAND'):
        self.code = code  # None: bytes before the first command
        self.kind = kind  # 'COMMAND', or 'IGNORED' for bytes beyond its count
        self.ss, self.es = ss, es
        self.first = None  # start sample of the first byte after the command byte
        self.params = []  # the parameter bytes the controller takes
        self.fields = []  # their meaning, for the command's annotation
        self.extra = 0    # bytes it ignores
        self.count = 0    # memory write: bytes written
        self.start = 0    # memory write: first address
        self.text = ''    # memory write: the characters that went to text areas
        self.areas = []
        self.reads = 0    # CSRR: bytes read back
        self.low = 0      # CSRR: the low byte read


class Decoder(srd.Decoder):
    api_version = 3
    id = 'sed1330'
    name = 'SED1330'
    longname = 'Epson SED1330 LCD controller'
    desc = 'SED1330-family graphic LCD controller, 8080 bus.'
    license = 'gplv2+'
    inputs = ['logic']
    outputs = []
    tags = ['Display', 'IC']
    channels = tuple({'id': 'd%d' % i, 'name': 'D%d' % i, 'desc': 'Data line %d' % i} for i in range(8)) + (
        {'id': 'wr', 'name': '/WR', 'desc': 'Write strobe, a byte is latched as it rises'},
        {'id': 'a0', 'name': 'A0', 'desc': 'Command (1) or parameter and data (0) on writes; '
                                           'status (0) or data (1) on reads'},
    )
    optional_channels = (
        {'id': 'cs', 'name': '/CS', 'desc': 'Chip select, bytes count only while it is low'},
        {'id': 'rd', 'name': '/RD', 'desc': 'Read strobe, a byte is read as it rises'},
    )
    annotations = (
        ('code', 'Command byte'),
        ('parameter', 'Parameter'),
        ('data', 'Display data'),
        ('command', 'Command'),
        ('warning', 'Warning'),
        ('mnemonic', 'Command and bytes in hex'),
        ('status', 'Status read'),
        ('read', 'Data read'),
    )
    annotation_rows = (
        ('bytes', 'Bytes', (A_CODE, A_PARAM, A_DATA)),
        ('reads', 'Reads', (A_STATUS, A_READ)),
        ('commands', 'Commands', (A_COMMAND,)),
        ('warnings', 'Warnings', (A_WARNING,)),
        ('plain', 'Plain', (A_PLAIN,)),
    )

    def __init__(self):
        self.samplerate = None
        self.reset()

    def reset(self):
        self.regs = Registers()
        self.cmd = None  # the command the next data byte belongs to
        self.seg = None  # the stretch of bytes whose annotation is still to come

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def put_ann(self, ss, es, cls, texts):
        self.put(ss, es, self.out_ann, [cls, texts])

    # ---- bytes ----------------------------------------------------------------------------------------

    def take(self, a0, value, ss, es):
        '''A byte written.'''
        if a0:
            self.cut()
            self.begin(value, ss, es)
            return
        c = self.cmd
        if c is None:
            if self.seg is None:
                self.seg = Command(None, ss, es)
            self.seg.es = es
            self.seg.extra += 1
            self.put_ann(ss, es, A_DATA, ['Data %02X' % value, '%02X' % value])
            self.put_ann(ss, es, A_WARNING, ['Data without a command before it', 'No command', '!'])
        elif c.code == MWRITE:
            self.memory_write(value, ss, es)
        elif len(c.params) >= PARAM_COUNT.get(c.code, 0):
            self.ignored(self.surplus(ss), value, ss, es)
        else:
            self.parameter(value, ss, es)

    def surplus(self, ss):
        '''The stretch of bytes beyond the current command's count, after its own annotation.'''
        if self.seg is None or self.seg.kind != 'IGNORED':
            self.close()
            self.seg = Command(self.cmd.code, ss, ss, 'IGNORED')
        return self.seg

    def cut(self):
        '''A new command ends the current one: a sequence cut short is flagged.'''
        c = self.cmd
        self.close()
        self.cmd = None
        expected = SHORT_UNLESS.get(c.code) if c else None
        if expected and len(c.params) not in expected:
            name = NAMES[c.code][0]
            if c.code == SCROLL:
                what = '%d parameters (3, 6, 8 or 10 expected)' % len(c.params)
            else:
                what = '%d of %d parameters' % (len(c.params), expected[0])
            self.put_ann(c.ss, c.es, A_WARNING, ['%s cut short: %s' % (name, what), 'Cut short', '!'])

    def begin(self, code, ss, es):
        c = self.cmd = self.seg = Command(code, ss, es)
        r = self.regs
        long, short = NAMES.get(code, ('unknown command', '?'))
        if CSRDIR_RIGHT <= code <= CSRDIR_DOWN:
            r.dir = code - CSRDIR_RIGHT
            long += ' ' + DIRECTIONS[r.dir]
        elif code in (MWRITE, MREAD):
            c.start = r.csr
            c.areas = r.text_areas()
        elif code not in NAMES:
            long = 'unknown command %02X' % code
            self.put_ann(ss, es, A_WARNING, ['Unknown command %02X' % code, 'Unknown', '!'])
        self.put_ann(ss, es, A_CODE, ['Command %02X: %s' % (code, long), long, short, '%02X' % code])
        # The command is shown at once: nothing may wait for more bytes or an idle bus, which a capture
        # (and PulseView, which never ends the input) need not have. Its parameters or data follow on the
        # Bytes row as they come, its summary once it is complete or cut short.
        if code == MWRITE:
            self.put_ann(ss, es, A_COMMAND, ['MWRITE at %04X' % c.start, 'MWRITE %04X' % c.start, 'MW'])
            self.put_ann(ss, es, A_PLAIN, ['MWRITE at %04X' % c.start])
        elif PARAM_COUNT.get(code):
            self.put_ann(ss, es, A_COMMAND, [long, short])
            self.put_ann(ss, es, A_PLAIN, [long])
        else:
            self.close()

    def memory_write(self, value, ss, es):
        c, r = self.cmd, self.regs
        address = r.csr
        if c.first is None:
            c.first = ss
        c.es = es
        c.count += 1
        r.step()
        texts = ['Data %02X at %04X' % (value, address), '%02X' % value]
        offsets = [(address - start) & 0xFFFF for start, size in c.areas if (address - start) & 0xFFFF < size]
        if offsets and r.fx >= 8 and offsets[0] & 1:
            # Cells wider than 8 pixels take two codes per character; the second one draws its right part.
            texts = ['Data %02X at %04X: right part of a wide character' % (value, address), '%02X' % value]
        elif offsets:
            ch = char_of(value)
            if len(c.text) <= MAX_TEXT:
                c.text += ch
            texts = ["Data %02X '%s' at %04X" % (value, ch, address), "%02X '%s'" % (value, ch), ch]
        self.put_ann(ss, es, A_DATA, texts)

    def ignored(self, seg, value, ss, es):
        seg.es = es
        seg.extra += 1
        name = NAMES.get(seg.code, ('Unknown command %02X' % seg.code,))[0]
        limit = PARAM_COUNT.get(seg.code, 0)
        self.put_ann(ss, es, A_PARAM, ['Ignored %02X' % value, '%02X' % value])
        if limit:
            warning = '%s takes %d parameter%s: byte ignored' % (name, limit, '' if limit == 1 else 's')
        else:
            warning = '%s takes no parameters: byte ignored' % name
        self.put_ann(ss, es, A_WARNING, [warning, 'Ignored', '!'])

    def parameter(self, value, ss, es):
        c = self.cmd
        i = len(c.params)
        if c.first is None:
            c.first = ss
        c.es = es
        c.params.append(value)
        label, meaning = self.apply(c.code, i, value)
        if meaning:
            c.fields.append(meaning)
        long = '%s %02X' % (label, value) + (': ' + meaning if meaning else '')
        self.put_ann(ss, es, A_PARAM, [long, '%s=%02X' % (label, value), '%02X' % value])
        if len(c.params) == PARAM_COUNT[c.code]:
            self.close()

    def read(self, a0, value, ss, es):
        '''A byte read: the status with A0 = 0, after MREAD display memory, after CSRR the cursor.'''
        c, r = self.cmd, self.regs
        if not a0:
            # D6 is the only defined bit: 1 while the controller is in the retrace part of a line (X line
            # standby), when memory can be written without disturbing the display.
            if value & 0x40:
                texts = ['Status %02X: D6 = 1, X line standby' % value, 'D6=1 standby', 'D6=1']
            else:
                texts = ['Status %02X: D6 = 0, line being displayed' % value, 'D6=0 display', 'D6=0']
            self.put_ann(ss, es, A_STATUS, texts + ['%02X' % value])
        elif c is not None and c.code == MREAD:
            address = r.csr
            r.step()
            self.put_ann(ss, es, A_READ, ['Read %02X at %04X' % (value, address), '%02X' % value])
        elif c is not None and c.code == CSRR and c.reads < 2:
            c.reads += 1
            if c.reads == 1:
                c.low = value
                self.put_ann(ss, es, A_READ, ['Cursor address low %02X' % value, 'CSRL=%02X' % value,
                                              '%02X' % value])
            else:
                self.put_ann(ss, es, A_READ, ['Cursor address high %02X: CSR=%04X' % (value, c.low | value << 8),
                                              'CSRH=%02X' % value, '%02X' % value])
        else:
            self.put_ann(ss, es, A_READ, ['Read %02X' % value, '%02X' % value])
            what = 'after the two bytes of CSRR' if c is not None and c.code == CSRR else 'without MREAD or CSRR'
            self.put_ann(ss, es, A_WARNING, ['Data read %s' % what, 'Read', '!'])

    def apply(self, code, i, v):
        '''Takes parameter i of a command into the registers: its name and what it means.'''
        r = self.regs
        if code == SYSTEM_SET:
            if i == 0:
                return 'P1', 'M0=%d M1=%d M2=%d W/S=%d IV=%d' % (v & 1, v >> 1 & 1, v >> 2 & 1, v >> 3 & 1,
                                                                 v >> 5 & 1)
            if i == 1:
                r.fx = v & 15
                return 'P2', 'WF=%d FX=%d (%d px wide)' % (v >> 7, r.fx, r.fx + 1)
            if i == 2:
                r.fy = v & 15
                return 'P3', 'FY=%d (%d lines high)' % (r.fy, r.fy + 1)
            if i == 3:
                return 'C/R', 'C/R=%d (%d bytes per line)' % (v, v + 1)
            if i == 4:
                return 'TC/R', 'TC/R=%d' % v
            if i == 5:
                r.lf = v
                return 'L/F', 'L/F=%d (%d lines)' % (v, v + 1)
            if i == 6:
                r.ap = (r.ap & 0xFF00) | v
                return 'APL', ''
            r.ap = (r.ap & 0x00FF) | v << 8
            return 'APH', 'AP=%d' % r.ap
        if code == SCROLL:
            label = SCROLL_NAMES[i]
            if i in (2, 5):
                if i == 2:
                    r.sl1 = v
                return label, '%s=%d (%d lines)' % (label, v, v + 1)
            if i in (0, 3, 6, 8):
                r.low = v
                return label, ''
            block = (1, 4, 7, 9).index(i)
            r.sad[block] = r.low | v << 8
            return label, 'SAD%d=%04X' % (block + 1, r.sad[block])
        if code == CSRFORM:
            if i == 0:
                return 'CRX', 'CRX=%d (%d px wide)' % (v & 15, (v & 15) + 1)
            return 'CM/CRY', '%s, CRY=%d' % ('block' if v & 0x80 else 'underscore', v & 15)
        if code == CGRAM_ADR:
            if i == 0:
                r.low = v
                return 'SAGL', ''
            return 'SAGH', 'SAG=%04X' % (r.low | v << 8)
        if code == OVLAY:
            r.dm1, r.dm2, r.ov = bool(v & 4), bool(v & 8), bool(v & 0x10)
            return 'P1', '%s, block 1 %s, block 3 %s, %s layers' % (
                COMBINE[v & 3], 'graphics' if r.dm1 else 'text', 'graphics' if r.dm2 else 'text',
                'three' if r.ov else 'two')
        if code == HDOT_SCR:
            return 'P1', '%d px' % (v & 7)
        if code in (DISP_ON, DISP_OFF):
            return 'P1', 'cursor %s, block 1 %s, blocks 2/4 %s, block 3 %s' % (
                CURSOR_ATTR[v & 3], BLOCK_ATTR[v >> 2 & 3], BLOCK_ATTR[v >> 4 & 3], BLOCK_ATTR[v >> 6 & 3])
        # CSRW: each half is a register of its own.
        if i == 0:
            r.csr = (r.csr & 0xFF00) | v
            return 'CSRL', 'CSR=%04X' % r.csr
        r.csr = (r.csr & 0x00FF) | v << 8
        return 'CSRH', 'CSR=%04X' % r.csr

    # ---- commands -------------------------------------------------------------------------------------

    def close(self):
        '''The summary of the open stretch: a command once its parameters are complete, when another one
        begins or at the end of the input.'''
        c = self.seg
        if c is None:
            return
        self.seg = None
        if c.kind == 'COMMAND' and c.code is not None and (c.code == MWRITE or PARAM_COUNT.get(c.code)):
            # Its head was given at the command byte; the summary covers what followed, if anything did.
            if c.first is None:
                return
            ss, es = c.first, c.es
        else:
            ss, es = c.ss, c.es
        if c.code is None:
            self.put_ann(ss, es, A_COMMAND, ['Data without command: %d bytes ignored' % c.extra,
                                                 'No command', '!'])
            self.put_ann(ss, es, A_PLAIN, ['NO COMMAND: %d bytes' % c.extra])
            return
        name, short = NAMES.get(c.code, ('UNKNOWN %02X' % c.code, '?'))
        if c.kind == 'IGNORED':
            self.put_ann(ss, es, A_COMMAND, ['Beyond %s: %d bytes ignored' % (name, c.extra), 'Ignored', '!'])
            self.put_ann(ss, es, A_PLAIN, ['IGNORED: %d bytes' % c.extra])
            return
        hexes = ' '.join('%02X' % p for p in c.params)
        plain = name + (' ' + hexes if hexes else '')
        if CSRDIR_RIGHT <= c.code <= CSRDIR_DOWN:
            plain = long = '%s %s' % (name, DIRECTIONS[c.code - CSRDIR_RIGHT])
        elif c.code == MWRITE:
            plain = 'MWRITE at %04X: %d bytes' % (c.start, c.count)
            long = plain
            if c.text:
                long += ': "%s"' % (c.text[:MAX_TEXT] + ('\u2026' if len(c.text) > MAX_TEXT else ''))
            short = 'MWRITE %04X' % c.start
        elif c.code == MREAD:
            long = 'MREAD from %04X' % c.start
        elif c.code == CSRW and len(c.params) == 2:
            long = 'CSRW %04X' % (c.params[0] | c.params[1] << 8)
        elif c.code not in NAMES:
            long = 'Unknown command %02X' % c.code
        else:
            long = name + (': ' + ', '.join(c.fields) if c.fields else '')
        # Longest first, as the views pick the first that fits.
        texts = sorted(dict.fromkeys((long, name, short)), key=len, reverse=True)
        self.put_ann(ss, es, A_COMMAND, texts)
        self.put_ann(ss, es, A_PLAIN, [plain])

    # ---- sampling -------------------------------------------------------------------------------------

    def wait_or_end(self, conds):
        '''wait(), or None at the end of the input: this library's wait() then fails without an
        exception of its own (a SystemError), newer ones raise EOFError.'''
        try:
            return self.wait(conds)
        except (EOFError, SystemError):
            return None

    def decode(self):
        pins = self.wait_or_end({})
        if pins is None:
            return
        # An optional channel not assigned reads as neither 0 nor 1 (has_channel() is not safe to call
        # on every library version), and no condition may name it.
        has_cs = pins[CS] in (0, 1)
        strobes = (WR, RD) if pins[RD] in (0, 1) else (WR,)
        edges = [{s: 'e'} for s in strobes]
        lines = [{i: 'e'} for i in range(8)] + [{A0: 'e'}] + ([{CS: 'e'}] if has_cs else [])
        # A low strobe: the sample it fell, and the levels of the last sample it was low in: the lines
        # may already move on in the sample of the rising edge.
        low = {s: (self.samplenum, pins) for s in strobes if pins[s] == 0}
        both = self.samplenum if len(low) == 2 else None
        while True:
            pins = self.wait_or_end(edges + lines if low else edges)
            if pins is None:
                break
            now = self.samplenum
            for s in strobes:
                if s not in low:
                    if pins[s] == 0:
                        low[s] = (now, pins)
                elif pins[s] == 0:
                    low[s] = (low[s][0], pins)
                else:
                    ss, latched = low.pop(s)
                    if not has_cs or latched[CS] == 0:
                        value = sum(latched[i] << i for i in range(8))
                        (self.take if s == WR else self.read)(latched[A0] == 1, value, ss, now)
            if len(low) == 2 and both is None:
                both = now
            elif len(low) < 2 and both is not None:
                self.put_ann(both, now, A_WARNING, ['/WR and /RD low together', 'WR and RD', '!'])
                both = None
        self.close()
