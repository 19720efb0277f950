## Protocol decoder of displaytest; licensed like the program (see its copyright file).

'''
Commands, parameters and display data written to an LCD controller of the
SED1330 family (also sold as S1D13300 and compatibles) on its 8080-style bus.

A byte is latched on each rising edge of /WR, with D0-D7 and A0 as they were
while /WR was low; A0 = 1 marks a command, A0 = 0 a parameter or display data.
With /CS assigned, only bytes written while /CS is low count.

Each command is shown with its parameters decoded, a memory write run with its
start address, length and, in text areas, its characters. Bytes that fit no
command (data before the first command, parameters beyond a command's count)
are flagged as warnings. The "plain" row gives each command as its mnemonic
and parameter bytes in hex, for comparing with other tools.
'''

from .pd import Decoder
