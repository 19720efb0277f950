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

'''
Commands, parameters and display data written to an LCD controller of the
SED1330 family (also sold as S1D13300 and compatibles) on its 8080-style bus.

A byte is latched on each rising edge of /WR, with D0-D7 and A0 as they were
while /WR was low; A0 = 1 marks a command, A0 = 0 a parameter or display data.
With /CS assigned, only bytes written while /CS is low count.

Each command is shown as its command byte arrives, a memory write with its start
address; its parameters or data follow byte by byte, and its summary (the
parameters decoded, a memory write's length and, in text areas, its characters)
once it is complete, cut short by the next command or at the end of the input.
Nothing waits for an idle bus, so the last command of a capture shows in
PulseView too, which never ends the input. Bytes that fit no command (data
before the first command, parameters beyond a command's count) are flagged as
warnings. The "plain" row gives each command as its mnemonic and parameter
bytes in hex, for comparing with other tools.

With /RD assigned, reads are shown as well, each taken as /RD rises: with A0 = 0
the status byte and its flag D6 (X line standby: 1 in the retrace part of each
line, when memory can be written without disturbing the display), with A0 = 1
after MREAD the display memory at the cursor (which steps by CSRDIR), after CSRR
the cursor address, low byte then high. /WR and /RD low together is flagged.
'''

from .pd import Decoder
