#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the program against the real Linux parallel-port drivers (parport, parport_pc, ppdev) in a QEMU VM
# with an emulated port at 0x378, and compares what reached the port with the program's own trace; the same
# for a GPIO chip and an FT232H, both made in software, behind the kernel's own GPIO and USB stacks.
#
#   run-vm-test.sh [--build DIR] [--out DIR] [--timeout SECONDS]
#                  [--cases "selftest ppdev raw rawloaded busy gpio gpioport gpiobusy gpioperm gpiomodule
#                            gpiocheck gpiocheckd3 gpiocheckswap gpiochecknone ftdichip ftdimodule ftdicheck
#                            ftdicheckd3 ftdicheckswap ftdichecknone ftdichecka0low ftdichecka0high
#                            ftdichecknoclock ftdicheckslow rawcheck ftdimissing ftdi ftdiperm ftdisio
#                            ftdisiobusy ftdiforeign ftdiunplug fx2chip fx2pace fx2startup fx2bus fx2silent"]
#
# Cases (each marked in QEMU's trace by "BEGIN name"/"END name" on the debug console port 0xE9):
#   selftest   vmhelper's own bus bytes through ppdev and outb; PPCLAIM cut short by SIGALRM on a held port
#   ppdev      the program as a user in group lp, through /dev/parport0
#   raw        the program as root with --raw-io, parport_pc and ppdev unloaded
#   rawloaded  the same with the drivers loaded but the port unclaimed
#   busy       another process holds PPCLAIM: the program must run without port access
#   gpio       the program with --gpio as a user in group gpio, on a 16-line GPIO chip of our own (gpiorec/,
#              built against the kernel's headers) that records every level change it is handed
#   gpioport   the same with port $278 from the settings file: the lines follow the port
#   gpiobusy   gpioset holds one of the lines: the program says so and runs without port access
#   gpioperm   a user outside group gpio: the program names the device and the group and runs on
#   gpiomodule the same chip plays the LCD module (ftdigadget/lcdmodel.h) on those lines; gpioprobe reads it
#              through the GPIO character device (D0-D7 turned to inputs for each read): status with the busy
#              flag, bytes and the cursor back, the 32 KB mirror; one read with D0-D7 still outputs must be
#              counted as unsafe, and nothing before it
#   gpiocheck  the program's module check (--check --gpio, as a user in group gpio) on that module, as for
#              ftdicheck below (also gpiocheckd3, gpiocheckswap, gpiochecknone); no safety fault counted
#   gpiosend   a command script (--send) on that module: MREAD and CSRR answered by the module; gpiosendnord
#              the same lines without RD: the virtual display answers, exit 1 (ftdisend: on the FT232H)
# The FT232H cases run on ftdigadget (ftdigadget/): a FunctionFS function of a configfs gadget 0403:6014 on
# dummy_hcd, whose device controller the same kernel's USB host side enumerates as a plugged-in adapter at
# 480 Mbit/s. It answers FTDI's vendor requests and the MPSSE sync check and logs every ADBUS/ACBUS change
# with a running command number. A fresh gadget is plugged in for each case:
#   ftdichip    ftdiprobe (libftdi, as root) asks it what a chip answers: type, latency, EEPROM, sync check,
#               pin read, the status packet of an idle read; a clocking command must show in its log
#   ftdimodule  the gadget plays the LCD module on its pins (ftdigadget/lcdmodel.h: display memory, cursor,
#               status with a busy flag at line rate); moduleprobe (libftdi, as root) reads it: 2,000 status
#               reads in one round trip, bytes and the cursor back, the 32 KB mirror; then one read the unsafe
#               way, which the gadget must report, and nothing before it
#   ftdicheck   the program's module check (--check --ftdi, as a user in group plugdev) on the module the gadget
#               plays: healthy (exit 0, "32 KB"); ftdicheckd3 D3 stuck at 0, ftdicheckswap D4 and D5 swapped,
#               ftdichecknone no module, ftdichecka0low/ftdichecka0high A0 stuck from power-on (its pin named),
#               ftdichecknoclock no clock (the flag standing at 0), ftdicheckslow data only 400 ns after /RD
#               fell (passes with /RD held longer, WRLOW=28 named) (exit 1 and each its verdict); the gadget
#               reports no safety fault; ftdicheckunplug the adapter pulled midway: what happened, and to
#               start the check again (not to choose the port in a window)
#   rawcheck    --check --raw-io as a user: ioperm refused, the reason and exit 1
#   ftdimissing no adapter: the program says so and runs on
#   ftdi        the program with --ftdi as a user in group plugdev (the device node given to it as a udev
#               rule would): the bytes rebuilt at each rising edge of /WR equal its trace, the panel decoded
#               from them its snapshot; D0-D7 and A0 still while /WR is low, /WR low for the default count
#               of commands, RES pulsed, no clocking command (vm_tool ftdi)
#   ftdiperm    the device node as devtmpfs makes it (root only): the message names the node
#   ftdisio     ftdi_sio has the adapter as /dev/ttyUSB0; the program takes it by its serial number, with
#               other control pins and /WR count from the settings file, checked as for ftdi, and
#               /dev/ttyUSB0 is back afterwards; in ftdi and ftdisio the chip is back in UART mode at the end
#   ftdisiobusy another program has /dev/ttyUSB0 open: the program says so and leaves the adapter alone, the
#               port stays /dev/ttyUSB0; the sign it reads (the interface's power/runtime_usage) is recorded
#   ftdiforeign a gadget 1234:5678 with an FT232H's bcdDevice, named by d:BUS/DEV: refused, nothing sent; then
#               (ftdiown) with USBID=1234:5678 and port $278 in the settings file: driven, following the port
#   ftdiunplug  the gadget unbinds itself while the start-up is sent: a message, no hang, exit 0 on SIGTERM
# A kernel without usb_f_fs, dummy_hcd or ftdi_sio leaves out the FT232H cases, loudly.
# The analyser cases run on fx2gadget (fx2gadget/): an fx2lafw analyser with 16 channels (1d50:608d, firmware
# taken for loaded), on the same device controller. It streams stored 16-bit samples on bulk IN 0x82, paced at
# the rate the host asks for, then the last one for as long as the host reads, or goes silent after a count.
# Its samples are made here: the program's own start-up (--vcd on this machine) and a bus VCD it did not
# write (fx2gadget/bus.vcd), sampled at 12 MHz by fx2samples with D0-D7 on channels 0-7, /WR on 8, A0 on 9:
#   fx2chip     sigrok-cli takes the start-up's samples twice: both captures equal what was stored
#   fx2pace     2 s at 12 MHz of a 16-bit count, after a short capture: every sample there, none twice
#   fx2startup  the program with --analyser fx2lafw (its default rate, 12 MHz) as a user in group plugdev: its snapshot equals that of
#   fx2bus      --replay of the source VCD and of its own --save-capture, pixel for pixel
#   fx2silent   the analyser goes silent halfway (fx2lafw:samplerate=12M): the message, and the capture holds what came before
# Under stress, each panel against --replay of the start-up's VCD:
#   fx2rate24   fx2lafw:samplerate=24M with 16 channels: refused in German with the rates offered, nothing
#               started, the program ends within 2 s of SIGTERM
#   fx2unplug   pulled out after the last sample: "endete vorzeitig … abgezogen" within a second, one line, no
#               libsigrok text
#   fx2cs       /CS on channel 10 (--analyser-channels CS=10), another chip's writes with /CS high not counted
#   fx2wr12     /WR on channel 12 (--analyser-channels WR=12), channel 8 toggling
#   fx2rate8    8 MHz paced (fx2lafw:samplerate=8M)
# A kernel without usb_f_fs or dummy_hcd, or no sigrok-cli, leaves out the analyser cases, loudly.
#
# Compared (vm_tool compare): through ppdev the kernel's claim writes the control register twice before the
# program's first write (restore of the new device's state 0x0C, then the interrupt enable: 0x1C and 0x1C
# with an interrupt); these leading control writes of 0x0C/0x1C are dropped, and control values are compared
# in bits 0-3 (the connector), bit 4 must be what the claim set, bits 5-7 clear. Release and close write
# nothing. Direct I/O is compared write for write with nothing dropped.
#
# Exit: 0 all compared equal, 1 a difference or a failed run, 77 QEMU or the kernel is not installed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${DT_BUILD_DIR:-$here/../../build}"
out=""
cases=""
timeout_s=600
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build="$(cd "$build" && pwd)"
[ -n "$out" ] || out="$build/vm-test"
t_start=$(date +%s.%N)
elapsed() { echo "$(date +%s.%N) $t_start" | awk '{printf "%.1f", $1 - $2}'; }

# --- what we need ----------------------------------------------------------------------------------------
skip() { echo "SKIP: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not installed"
kernel="$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)"
[ -n "$kernel" ] || skip "no kernel in /boot (linux-image-amd64)"
[ -r "$kernel" ] || skip "$kernel is readable by root only"
kver="${kernel#/boot/vmlinuz-}"
moddir="/lib/modules/$kver"
[ -f "$moddir/modules.dep" ] || skip "no modules for $kver"
# busybox-static puts a static busybox at /bin/busybox; the initramfs has no libraries for another one.
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 || skip "busybox-static not installed"
command -v cpio >/dev/null || skip "cpio not installed"
cxx="${CXX:-g++}"

program="$build/src/app/displaytest"
tool="$build/tests/vm/vm_tool"
if [ -z "$cases" ]; then
  if [ -x "$program" ]; then
    cases="selftest ppdev raw rawloaded busy gpio gpioport gpiobusy gpioperm gpiomodule gpiocheck gpiocheckd3"
    cases="$cases gpiocheckswap gpiochecknone gpiosend gpiosendnord"
    cases="$cases ftdichip ftdimodule ftdicheck ftdicheckd3 ftdicheckswap ftdichecknone ftdisend"
    cases="$cases ftdichecka0low ftdichecka0high ftdichecknoclock ftdicheckslow ftdicheckunplug rawcheck"
    cases="$cases ftdimissing ftdi ftdiperm ftdisio ftdisiobusy ftdiforeign ftdiunplug"
    cases="$cases fx2chip fx2pace fx2startup fx2bus fx2silent"
    cases="$cases fx2rate24 fx2unplug fx2cs fx2wr12 fx2rate8"
    if ! QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 | grep -q -- --analyser; then
      echo "WARNING: the program has no --analyser: its analyser cases (fx2startup fx2bus fx2silent …) left out"
      cases="$(tr ' ' '\n' <<<"$cases" | grep -v -x 'fx2startup\|fx2bus\|fx2silent\|fx2rate24\|fx2unplug\|fx2cs\|fx2wr12\|fx2rate8' | tr '\n' ' ')"
    fi
  else
    cases="selftest"
  fi
fi
if [ ! -x "$program" ] && [ "$cases" != selftest ]; then
  echo "note: $program not built; running the self-test only"
  cases="selftest"
fi

rm -rf "$out"
mkdir -p "$out"
root="$out/root"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,etc,proc,sys,dev,tmp,lib/modules,opt/dt,home/user}

# --- the initramfs ---------------------------------------------------------------------------------------
"$cxx" -std=c++20 -O2 -static -o "$root/usr/bin/vmhelper" "$here/guest/vmhelper.cpp"
cp "$busybox" "$root/bin/busybox"
cp "$here/guest/init.sh" "$root/init"
chmod 0755 "$root/init"
cat > "$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
user:x:1000:7:user:/home/user:/bin/sh
EOF
cat > "$root/etc/group" <<'EOF'
root:x:0:
lp:x:7:user
plugdev:x:46:user
gpio:x:997:user
EOF

# The recording GPIO chip, built against the headers of the kernel the VM boots (linux-headers-$kver).
gpio_lines=3,0,7,12,5,14,1,9,10,4,2,11,13 # D0-D7, /WR, A0, /RD, /CS, RES: scrambled, so a swapped bit shows
# The ftdisio case's wiring (/WR, A0, /RD, /CS, RES on ACBUS) and /WR count, from the settings file.
ftdi_pins=3,0,4,1,2
ftdi_wrlow=5
ftdi_unplug_after=100000 # bulk OUT bytes the ftdiunplug gadget takes before it pulls itself out
# Without the headers or gpioset the GPIO cases are left out, loudly; the parallel-port cases still run.
case " $cases " in
  *" gpio"*)
    if [ ! -f "$moddir/build/Makefile" ] || ! command -v gpioset >/dev/null; then
      echo "WARNING: GPIO cases left out: needs linux-headers-$kver and gpioset (gpiod)"
      cases="$(tr ' ' '\n' <<<"$cases" | grep -v '^gpio' | tr '\n' ' ')"
    fi
    ;;
esac
case " $cases " in
  *" gpio"*)
    rm -rf "$out/gpiorec" && cp -r "$here/gpiorec" "$out/gpiorec"
    cp "$here/ftdigadget/lcdmodel.h" "$out/gpiorec/" # the module it can play
    make -C "$moddir/build" M="$out/gpiorec" modules > "$out/gpiorec.log" 2>&1 \
      || { echo "FAIL: the recording GPIO chip does not build"; tail -n 20 "$out/gpiorec.log"; exit 1; }
    cp "$out/gpiorec/dt_gpiorec.ko" "$root/lib/modules/"
    "$cxx" -std=c++20 -O2 -static -o "$root/usr/bin/gpioprobe" "$here/gpiorec/gpioprobe.cpp"
    ;;
esac

has_modules() { # name...: each one a module of this kernel
  local m
  for m in "$@"; do grep -qE "(^|/)${m}\.ko(\.(xz|zst|gz))?:" "$moddir/modules.dep" || return 1; done
}
# Modules in load order, dependencies first, decompressed (busybox insmod takes plain .ko only).
declare -A loaded=()
modlist=()
add_module() {
  local name="$1" line path deps d
  line="$(grep -E "(^|/)${name}\.ko(\.(xz|zst|gz))?:" "$moddir/modules.dep" | head -n 1)"
  [ -n "$line" ] || { grep -qE "/${name}\.ko" "$moddir/modules.builtin" && return 0; echo "no module $name" >&2; exit 1; }
  path="${line%%:*}"
  [ -n "${loaded[$path]:-}" ] && return 0
  deps="${line#*:}"
  for d in $deps; do
    d="$(basename "$d")"; add_module "${d%%.ko*}"
  done
  loaded[$path]=1
  local plain; plain="$(basename "${path%%.ko*}").ko"
  case "$path" in
    *.xz) xz -dc "$moddir/$path" > "$root/lib/modules/$plain" ;;
    *.zst) zstd -qdc "$moddir/$path" > "$root/lib/modules/$plain" ;;
    *.gz) gzip -dc "$moddir/$path" > "$root/lib/modules/$plain" ;;
    *) cp "$moddir/$path" "$root/lib/modules/$plain" ;;
  esac
  modlist+=("$plain")
}
modlist=(); for m in virtio_pci virtio_blk; do add_module "$m"; done
printf '%s\n' "${modlist[@]}" > "$root/etc/modules.virtio"
modlist=(); for m in parport parport_pc ppdev; do add_module "$m"; done
printf '%s\n' "${modlist[@]}" > "$root/etc/modules.parport"
# The USB gadget stack for the software FT232H; ftdi_sio (with usbserial) is loaded by its case only.
case " $cases " in
  *" ftdi"*)
    if has_modules usb_f_fs dummy_hcd ftdi_sio; then
      modlist=(); for m in usb_f_fs dummy_hcd; do add_module "$m"; done
      printf '%s\n' "${modlist[@]}" > "$root/etc/modules.usb"
      modlist=(); add_module ftdi_sio
      "$cxx" -std=c++20 -O2 -static -pthread -o "$root/usr/bin/ftdigadget" "$here/ftdigadget/ftdigadget.cpp"
      "$cxx" -std=c++20 -O2 -o "$out/ftdiprobe" "$here/ftdigadget/ftdiprobe.cpp" $(pkg-config --cflags --libs libftdi1)
      "$cxx" -std=c++20 -O2 -o "$out/moduleprobe" "$here/ftdigadget/moduleprobe.cpp" $(pkg-config --cflags --libs libftdi1)
    else
      echo "WARNING: FT232H cases left out: the kernel has no usb_f_fs, dummy_hcd or ftdi_sio module"
      cases="$(tr ' ' '\n' <<<"$cases" | grep -v '^ftdi' | tr '\n' ' ')"
    fi
    ;;
esac

# The software analyser and its samples; the start-up's from the program itself, run here.
fx2_rate=12000000
host_run() { # name, then options: the program in a folder of its own until its trace has settled, then SIGTERM
  local name="$1" dir="$out/host" last=-1 stable=0 pid i size
  shift
  if [ ! -x "$dir/displaytest" ]; then
    mkdir -p "$dir/run" && chmod 0700 "$dir/run" && cp "$program" "$dir/displaytest"
  fi
  (cd "$dir" && HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen \
    exec ./displaytest --trace "$dir/$name.trace" "$@" > "$dir/$name.log" 2>&1) &
  pid=$!
  for i in $(seq 1 300); do
    sleep 0.1
    size=$(stat -c %s "$dir/$name.trace" 2>/dev/null || echo 0)
    if [ "$size" -gt 0 ] && [ "$size" = "$last" ]; then stable=$((stable + 1)); [ $stable -ge 10 ] && break; else stable=0; fi
    last=$size
  done
  kill -TERM $pid 2>/dev/null
  wait $pid
}
case " $cases " in
  *" fx2"*)
    if ! has_modules usb_f_fs dummy_hcd || ! command -v sigrok-cli >/dev/null; then
      echo "WARNING: analyser cases left out: needs usb_f_fs and dummy_hcd in the kernel, and sigrok-cli"
      cases="$(tr ' ' '\n' <<<"$cases" | grep -v '^fx2' | tr '\n' ' ')"
    else
      # The FT232H cases may have listed the gadget stack already (add_module lists a module once).
      if [ ! -s "$root/etc/modules.usb" ]; then
        modlist=(); for m in usb_f_fs dummy_hcd; do add_module "$m"; done
        printf '%s\n' "${modlist[@]}" > "$root/etc/modules.usb"
      fi
      "$cxx" -std=c++20 -O2 -static -pthread -o "$root/usr/bin/fx2gadget" "$here/fx2gadget/fx2gadget.cpp"
      "$cxx" -std=c++20 -O2 -o "$out/fx2samples" "$here/fx2gadget/fx2samples.cpp"
      mkdir -p "$root/opt/fx2"
      host_run startup --vcd "$out/host/startup.vcd"
      for s in startup:"$out/host/startup.vcd" bus:"$here/fx2gadget/bus.vcd"; do
        echo "samples ${s%%:*}: $("$out/fx2samples" fromvcd "${s#*:}" $fx2_rate "$root/opt/fx2/${s%%:*}.bin")" \
          || { echo "FAIL: no samples from ${s#*:}"; exit 1; }
        cp "$root/opt/fx2/${s%%:*}.bin" "$out/${s%%:*}.bin"
      done
      # Silent halfway, and not on a packet's end: the last packet is short, so the host's transfer ends.
      fx2_silent_after=$(( $(stat -c %s "$out/startup.bin") / 4 | 1 ))
      # The stress cases' samples of the start-up: /WR on 12, /CS on 10 with another chip's writes, 8 MHz.
      for s in wr12:12000000:wr=12 cs:12000000:cs=10 rate8:8000000:; do
        IFS=: read -r n rate opt <<<"$s"
        echo "samples $n: $("$out/fx2samples" fromvcd "$out/host/startup.vcd" "$rate" "$root/opt/fx2/$n.bin" $opt)" \
          || { echo "FAIL: no samples $n"; exit 1; }
        cp "$root/opt/fx2/$n.bin" "$out/$n.bin"
      done
    fi
    ;;
esac

copy_with_libs() { # file [dest]
  local f="$1" dest="${2:-$1}" lib
  mkdir -p "$root$(dirname "$dest")"
  cp -L "$f" "$root$dest"
  for lib in $(ldd "$f" | awk '$2 == "=>" && $3 ~ /^\//{print $3} $1 ~ /^\//{print $1}'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

case " $cases " in *" gpio"*) copy_with_libs "$(command -v gpioset)" /usr/bin/gpioset ;; esac
case " $cases " in *" ftdichip "*) copy_with_libs "$out/ftdiprobe" /usr/bin/ftdiprobe ;; esac
case " $cases " in *" ftdimodule "*) copy_with_libs "$out/moduleprobe" /usr/bin/moduleprobe ;; esac
case " $cases " in *" fx2"*) copy_with_libs "$(command -v sigrok-cli)" /usr/bin/sigrok-cli ;; esac
if [ -x "$program" ]; then
  copy_with_libs "$program" /opt/dt/displaytest
  plugin=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so
  copy_with_libs "$plugin"
  # The loader and the libraries the offscreen plugin pulls in.
  for lib in $(ldd "$plugin" | awk '/=> \//{print $3}'); do copy_with_libs "$lib"; done
  mkdir -p "$root/etc" "$root/usr/share/fonts/truetype"
  cp -r /etc/fonts "$root/etc/"
  for d in dejavu liberation; do
    [ -d "/usr/share/fonts/truetype/$d" ] && cp -r "/usr/share/fonts/truetype/$d" "$root/usr/share/fonts/truetype/"
  done
fi

cat > "$root/etc/vmtest.conf" <<EOF
DT_CASES="$cases"
DT_WAIT_SECONDS=120
DT_MIN_TRACE_BYTES=1
DT_GPIO_LINES=$gpio_lines
DT_FTDI_PINS=$ftdi_pins
DT_FTDI_WRLOW=$ftdi_wrlow
DT_FTDI_UNPLUG_AFTER=$ftdi_unplug_after
DT_FX2_SILENT_AFTER=${fx2_silent_after:-0}
export QT_QPA_PLATFORM=offscreen
export HOME=/home/user
EOF
# Uncompressed: unpacking is quicker than decompressing under TCG.
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) > "$out/initramfs.cpio"
echo "initramfs: $(du -m "$out/initramfs.cpio" | cut -f1) MB, built in $(elapsed) s"

# --- the VM ----------------------------------------------------------------------------------------------
disk="$out/results.img"
truncate -s 256M "$disk"
qemu_log="$out/qemu-trace.log"
t_boot=$(date +%s.%N)
set +e
timeout --foreground "$timeout_s" qemu-system-x86_64 \
  -machine pc,accel=tcg -cpu max -smp 2 -m 1G \
  -nodefaults -display none -no-reboot \
  -kernel "$kernel" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 loglevel=4 panic=-1 mitigations=off" \
  -serial "file:$out/console.log" \
  -chardev null,id=lpt -device isa-parallel,chardev=lpt,iobase=0x378,irq=7 \
  -chardev "file,id=dbg,path=$out/debugcon.txt" -device isa-debugcon,iobase=0xe9,chardev=dbg \
  -drive "file=$disk,format=raw,if=virtio" \
  -d trace:memory_region_ops_write -D "$qemu_log" \
  </dev/null
qemu_rc=$?
set -e
t_vm=$(echo "$(date +%s.%N) $t_boot" | awk '{printf "%.1f", $1 - $2}')
grep '^VMTEST' "$out/console.log" || true
echo "VM ran $t_vm s (qemu exit $qemu_rc)"
if [ $qemu_rc -ne 0 ]; then
  echo "FAIL: QEMU ended with $qemu_rc (124: timeout after $timeout_s s); see $out/console.log"
  tail -n 30 "$out/console.log"
  exit 1
fi
mkdir -p "$out/results"
tar -xf "$disk" -C "$out/results" || { echo "FAIL: no results on the disk"; tail -n 30 "$out/console.log"; exit 1; }

# --- the comparison --------------------------------------------------------------------------------------
set +e
failed=0
check() { # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; return 1; fi
}
r="$out/results"
for c in $cases; do
  case "$c" in
    selftest)
      for s in selftest-ppdev selftest-raw; do
        "$tool" extract "$qemu_log" "$s" 0x378 "$r/$s.port" >/dev/null
        printf '%s\n' "0378 40" "037A 04" "037A 04" "037A 05" "037A 04" "037A 00" > "$r/$s.expected"
        for v in 30 A5 5A; do
          printf '%s\n' "0378 $v" "037A 00" "037A 00" "037A 01" "037A 00" "037A 00" >> "$r/$s.expected"
        done
        mode=raw; [ "$s" = selftest-ppdev ] && mode=ppdev
        # The pattern is no start-up sequence: only the write-by-write part of the comparison counts.
        check "$s: writes reach the port" sh -c "'$tool' compare '$r/$s.port' '$r/$s.expected' $mode | tee '$r/$s.compare' | grep -q 'differences 0,'"
        head -n 1 "$r/$s.compare"
      done
      check "PPCLAIM on a held port gives up when SIGALRM comes" grep -q 'rc=-1 errno=EINTR' "$r/claim-busy.txt"
      check "PPCLAIM on the freed port succeeds" grep -q 'rc=0 ' "$r/claim-free.txt"
      ;;
    rawcheck)
      check "rawcheck: exit 1" grep -qx 1 "$r/rawcheck.rc"
      check "rawcheck: ioperm's refusal said" grep -qF "kann nicht lesen: --raw-io: keine Berechtigung für direkten Portzugriff (ioperm meldet EPERM)" "$r/rawcheck.stdout" \
        || sed 's/^/  stdout: /' "$r/rawcheck.stdout"
      check "rawcheck: not the simulation's verdict" sh -c "! grep -q 'bestanden' '$r/rawcheck.stdout'"
      ;;
    ppdev|raw|rawloaded)
      mode=$c; [ "$c" = rawloaded ] && mode=raw
      "$tool" extract "$qemu_log" "$c" 0x378 "$r/$c.port"
      check "$c: program exits 0 on SIGTERM" grep -qx 0 "$r/$c.rc" || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 20
      check "$c: settings file written at the close" grep -q '^LPTADDRESS=888' "$r/$c.ini"
      check "$c: port writes equal the program's" "$tool" compare "$r/$c.port" "$r/$c.trace" "$mode"
      if [ -f "$r/$c.png" ]; then
        check "$c: panel decoded from the port equals the snapshot" \
          "$tool" replay "$r/$c.port" 0x378 "$r/$c.replay.png" "$r/$c.png"
      else
        echo "note: $c: no snapshot written; picture comparison left out"
      fi
      ;;
    busy)
      "$tool" extract "$qemu_log" busy 0x378 "$r/busy.port"
      cat "$r/busy.tryclaim" || true
      check "busy: PPCLAIM gives up after the timer" grep -q 'rc=-1 errno=EINTR' "$r/busy.tryclaim"
      check "busy: program exits 0 on SIGTERM" grep -qx 0 "$r/busy.rc" || sed 's/^/  stderr: /' "$r/busy.stderr" | head -n 20
      check "busy: nothing reaches the port, the program still runs" "$tool" compare "$r/busy.port" "$r/busy.trace" busy
      ;;
    gpio)
      check "gpio: program exits 0 on SIGTERM" grep -qx 0 "$r/gpio.rc" || sed 's/^/  stderr: /' "$r/gpio.stderr" | head -n 20
      check "gpio: no message of the program on stderr" sh -c "! grep '^displaytest:' '$r/gpio.stderr'"
      check "gpio: the chip's changes are the program's bytes, at most 3 requests a byte" \
        "$tool" gpio "$r/gpio.changes" "$gpio_lines" "$r/gpio.trace" "$r/gpio.port"
      check "gpio: panel decoded from the lines equals the snapshot" \
        "$tool" replay "$r/gpio.port" 0x378 "$r/gpio.replay.png" "$r/gpio.png"
      ;;
    gpioport)
      check "gpioport: program exits 0 on SIGTERM" grep -qx 0 "$r/gpioport.rc" || sed 's/^/  stderr: /' "$r/gpioport.stderr" | head -n 20
      check "gpioport: the program writes to the settings file's port" grep -q '^0278 ' "$r/gpioport.trace"
      check "gpioport: the chip's changes are the program's bytes" \
        "$tool" gpio "$r/gpioport.changes" "$gpio_lines" "$r/gpioport.trace" "$r/gpioport.port"
      check "gpioport: panel decoded from the lines equals the snapshot" \
        "$tool" replay "$r/gpioport.port" 0x278 "$r/gpioport.replay.png" "$r/gpioport.png"
      ;;
    gpiobusy|gpioperm)
      if [ "$c" = gpiobusy ]; then
        message="GPIO-Leitung 4 (A0) auf gpiochip0 belegt von „gpioset“"
      else
        message="Keine Berechtigung für /dev/gpiochip0 (Gruppe gpio)"
      fi
      check "$c: the message on stderr" grep -qF "displaytest: $message" "$r/$c.stderr" || sed 's/^/  stderr: /' "$r/$c.stderr"
      check "$c: program exits 0 on SIGTERM" grep -qx 0 "$r/$c.rc"
      check "$c: the program runs on, its trace and snapshot written" test -s "$r/$c.trace" -a -s "$r/$c.png"
      # Only the holder's own request may reach the chip.
      check "$c: none of the program's writes reach the chip" sh -c "! grep -v '^O 4 1\$' '$r/$c.changes'"
      ;;
    gpiomodule)
      probe() { grep -qx "PROBE $1" "$r/gpiomodule.txt"; }
      check "gpiomodule: status reads see the busy flag set and clear" sh -c "sed -n 's/^PROBE status 200 reads, //p' '$r/gpiomodule.txt' \
        | awk '\$1 > 0 && \$1 < 200 && \$3 >= 2 { ok = 1 } END { exit !ok }'"
      check "gpiomodule: MREAD gives the bytes written, CSRR the cursor after them" probe "mread 11 22 A5 13 00"
      check "gpiomodule: 32 KB, 0x8000 mirrors 0x0000" probe "mirrors 08 02 04 08"
      check "gpiomodule: the careful reads were safe" \
        probe "unsafe before D0-D7 driven while /RD is low: 0, /WR and /RD low together: 0"
      check "gpiomodule: the read with D0-D7 still outputs counted" \
        probe "unsafe after D0-D7 driven while /RD is low: 1, /WR and /RD low together: 0"
      ;;
    gpiosend|ftdisend)
      check "$c: exit 0" grep -qx 0 "$r/$c.rc" || sed 's/^/  stderr: /' "$r/$c.stderr"
      check "$c: MREAD answered by the module" grep -qx 'MREAD 11 22 A5 „·"¥“ (Modul)' "$r/$c.stdout" \
        || sed 's/^/  stdout: /' "$r/$c.stdout"
      check "$c: CSRR answered by the module" grep -qx 'CSRR 0103 (Modul)' "$r/$c.stdout"
      ;;
    gpiosendnord)
      check "$c: exit 1" grep -qx 1 "$r/$c.rc"
      check "$c: the virtual display answered" grep -qx 'CSRR 0103 (Simulation)' "$r/$c.stdout" \
        || sed 's/^/  stdout: /' "$r/$c.stdout"
      check "$c: said why" grep -q 'RD' "$r/$c.stderr"
      ;;
    gpiocheck*|ftdicheck*)
      # What the module saw: status reads, or with no module the samples of the floating bus.
      saw="[1-9][0-9]* status reads"
      case "$c" in
        *check) want_rc=0 verdict="32 KB" ;;
        *checkd3) want_rc=1 verdict="D3 liest immer 0" ;;
        *checkswap) want_rc=1 verdict="D4 und D5 sind vertauscht" ;;
        *checknone) want_rc=1 verdict="Der Controller antwortet nicht" saw="[1-9][0-9]* samples" ;;
        *checka0low) want_rc=1 verdict="Leitung A0 (FT232H ACBUS1, Breakout C1) prüfen" ;;
        *checka0high) want_rc=1 verdict="Leitung A0 (FT232H ACBUS1, Breakout C1) prüfen" saw="[1-9][0-9]* samples" ;;
        *checknoclock) want_rc=1 verdict="Der Controller hat keinen Takt: das Statusflag D6 steht still bei 0" ;;
        *checkslow) want_rc=1 verdict="WRLOW=28 im Abschnitt FTDI" ;;
        *checkunplug) want_rc=1 verdict="die Prüfung neu starten" saw="[0-9]* samples" ;;
      esac
      [ "${c%unplug}" = "$c" ] || check "$c: nothing said of a panel put back, nor of a port to choose" sh -c \
        "grep -qx 'Das Display wurde nicht neu initialisiert: das Modul ist nicht mehr erreichbar.' '$r/$c.stdout' \
         && ! grep -q 'Druckerschnittstelle' '$r/$c.stdout' '$r/$c.stderr'"
      [ "${c%slow}" = "$c" ] || check "$c: the rest of the check ran with the longer /RD" \
        grep -qF "über 32 KB: alle Zellen in Ordnung." "$r/$c.stdout"
      check "$c: exit $want_rc" grep -qx "$want_rc" "$r/$c.rc" || sed 's/^/  stdout: /' "$r/$c.stdout" | tail -n 5
      check "$c: the report says „$verdict“" grep -qF "$verdict" "$r/$c.stdout" || sed 's/^/  stdout: /' "$r/$c.stdout"
      if [ "${c#gpio}" != "$c" ]; then
        check "$c: the chip saw the reads" grep -qE ", $saw" "$r/$c.module"
        check "$c: no safety fault on the lines" sh -c "grep -qx 'D0-D7 driven while /RD is low: 0' '$r/$c.unsafe' \
          && grep -qx '/WR and /RD low together: 0' '$r/$c.unsafe'" || cat "$r/$c.unsafe"
      else
        if [ "${c%unplug}" = "$c" ]; then
          check "$c: the gadget saw the reads" grep -qE "^# module: .*, $saw" "$r/$c.gadget"
        else
          check "$c: the adapter went away during the check" grep -q '^# unplugged after' "$r/$c.gadget"
        fi
        check "$c: no safety fault on the pins" sh -c "! grep '^X ' '$r/$c.gadget'" || grep -m 3 '^X ' "$r/$c.gadget"
      fi
      echo "timing: $c: the check took $(cat "$r/$c.seconds") s in the VM"
      ;;
    ftdichip)
      probe() { grep -qx "PROBE $1" "$r/ftdichip.txt"; }
      check "ftdichip: libftdi opens it as an FT232H" probe "open FT232H"
      check "ftdichip: latency timer set and read back" probe "latency 4"
      check "ftdichip: EEPROM reads as blank" probe "eeprom FFFF"
      check "ftdichip: modem status" probe "status ok"
      check "ftdichip: sync check answered 0xFA 0xAA, then 0xFA 0xAB" sh -c "grep -qx 'PROBE sync1 FA AA' '$r/ftdichip.txt' && grep -qx 'PROBE sync2 FA AB' '$r/ftdichip.txt'"
      check "ftdichip: ADBUS read back as set" probe "pins A5"
      check "ftdichip: a read with nothing to say ends with the status packet, not libusb's timeout" \
        sh -c "grep -qE '^PROBE idle 0 bytes in [0-9]{1,3} ms\$' '$r/ftdichip.txt'"
      check "ftdichip: the clocking command reported" grep -qx 'E [0-9]* 8E' "$r/ftdichip.gadget"
      check "ftdichip: a graphics page written and decoded" \
        sh -c "grep -q '^PROBE page sent ' '$r/ftdichip.txt' && grep -qx 'PROBE decoded FA AB' '$r/ftdichip.txt'" \
        && echo "timing: a 9,600-byte page, $(sed -n 's/^PROBE page sent //p' "$r/ftdichip.txt") through libftdi"
      ;;
    ftdimodule)
      probe() { grep -qx "PROBE $1" "$r/ftdimodule.txt"; }
      status="$(sed -n 's/^PROBE status //p' "$r/ftdimodule.txt")"
      check "ftdimodule: 2,000 status reads in one round trip, the busy flag set in some, changing now and then" \
        sh -c "echo '$status' | awk '\$1 == 2000 && \$6 > 0 && \$6 < 2000 && \$8 >= 2 && \$8 < 1000 { ok = 1 } END { exit !ok }'" \
        && echo "timing: $status"
      check "ftdimodule: MREAD gives the bytes written, CSRR the cursor after them" probe "mread 11 22 A5 13 00"
      check "ftdimodule: 32 KB, 0x8000 mirrors 0x0000" probe "mirrors 08 02 04 08"
      # The safe part ends with the first return to MPSSE mode, the unsafe read comes after the second.
      check "ftdimodule: the careful reads reported nothing, the unsafe one its fault" awk '
        /^# bitmode 02/ { mpsse++ }
        /^X / { if (mpsse < 2) early++; else if ($0 ~ /D0-D7 driven while \/RD is low$/) late++ }
        END { exit !(mpsse == 2 && !early && late == 1) }' "$r/ftdimodule.gadget"
      ;;
    ftdi|ftdisio|ftdiforeign)
      pins=0,1,2,3,4; wrlow=14; base=0x378
      [ "$c" = ftdisio ] && pins=$ftdi_pins && wrlow=$ftdi_wrlow
      if [ "$c" = ftdiforeign ]; then
        check "ftdiforeign: the message on stderr" \
          grep -qF "ist kein FT232H, sondern das USB-Gerät 1234:5678" "$r/ftdiforeign.stderr" \
          || sed 's/^/  stderr: /' "$r/ftdiforeign.stderr"
        check "ftdiforeign: program exits 0 on SIGTERM" grep -qx 0 "$r/ftdiforeign.rc"
        check "ftdiforeign: nothing reached the gadget" sh -c "! grep -qE '^([LHT] |# ctrl 40 0B)' '$r/ftdiforeign.gadget'"
        c=ftdiown; base=0x278
        check "ftdiown: the program writes to the settings file's port" grep -q '^0278 ' "$r/ftdiown.trace"
      fi
      check "$c: program exits 0 on SIGTERM" grep -qx 0 "$r/$c.rc" || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 20
      check "$c: no message of the program on stderr" sh -c "! grep '^displaytest:' '$r/$c.stderr'" \
        || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 5
      check "$c: the FT232H's pins carry the program's bytes, /WR low for $wrlow commands" \
        "$tool" ftdi "$r/$c.gadget" "$pins" "$wrlow" "$r/$c.trace" "$r/$c.port"
      check "$c: panel decoded from the pins equals the snapshot" \
        "$tool" replay "$r/$c.port" $base "$r/$c.replay.png" "$r/$c.png"
      check "$c: the chip is back in UART mode at the end" \
        sh -c "grep '^# bitmode' '$r/$c.gadget' | tail -n 1 | grep -q '^# bitmode 00'"
      if [ "$c" = ftdisio ]; then
        check "ftdisio: ftdi_sio had the adapter as /dev/ttyUSB0 before" grep -qx /dev/ttyUSB0 "$r/ftdisio.before"
        check "ftdisio: and has it back after the program" grep -qx /dev/ttyUSB0 "$r/ftdisio.after"
      fi
      ;;
    ftdisiobusy)
      cat "$r/ftdisiobusy.usage"
      check "ftdisiobusy: the sign: runtime_usage 0 while closed, 1 while open, readable as a user" \
        sh -c "grep -qx 'closed 0' '$r/ftdisiobusy.usage' && grep -qx 'open 1' '$r/ftdisiobusy.usage'"
      check "ftdisiobusy: the message on stderr" grep -qF \
        "displaytest: FT232H i:0403:6014 wird als serielle Schnittstelle /dev/ttyUSB0 benutzt" "$r/ftdisiobusy.stderr" \
        || sed 's/^/  stderr: /' "$r/ftdisiobusy.stderr"
      check "ftdisiobusy: program exits 0 on SIGTERM" grep -qx 0 "$r/ftdisiobusy.rc"
      check "ftdisiobusy: the adapter left to ftdi_sio: nothing reached the pins" \
        sh -c "! grep -qE '^([LH] |# bitmode)' '$r/ftdisiobusy.gadget'"
      check "ftdisiobusy: the port is still /dev/ttyUSB0" grep -qx /dev/ttyUSB0 "$r/ftdisiobusy.after"
      ;;
    ftdiperm|ftdimissing|ftdiunplug)
      case "$c" in
        ftdiperm) message="Keine Berechtigung für $(cat "$r/ftdiperm.node") (FT232H i:0x0403:0x6014)" ;;
        ftdimissing) message="FT232H i:0x0403:0x6014 nicht gefunden: kein USB-Gerät 0403:6014 angeschlossen" ;;
        ftdiunplug) message="Verbindung zum FT232H i:0x0403:0x6014 verloren: der Adapter wurde abgezogen" ;;
      esac
      check "$c: the message on stderr" grep -qF "displaytest: $message" "$r/$c.stderr" || sed 's/^/  stderr: /' "$r/$c.stderr"
      check "$c: program exits 0 on SIGTERM" grep -qx 0 "$r/$c.rc"
      check "$c: the program runs on, its trace and snapshot written" test -s "$r/$c.trace" -a -s "$r/$c.png"
      case "$c" in
        ftdiperm) check "ftdiperm: nothing reached the pins" sh -c "! grep -q '^[LH] ' '$r/ftdiperm.gadget'" ;;
        ftdiunplug) check "ftdiunplug: the adapter went away while the program sent" \
          grep -q '^# unplugged after' "$r/ftdiunplug.gadget" ;;
      esac
      ;;
    fx2chip)
      check "fx2chip: the analyser's samples on endpoint 0x82" grep -qx ep_82 "$r/fx2chip.eps"
      check "fx2chip: started at 12 MHz with 16-bit samples" grep -q '^S 12000000 [2-7E-F][0-9A-F] 3$' "$r/fx2chip.gadget"
      for run in 1 2; do
        check "fx2chip: capture $run equals the stored samples" cmp "$out/startup.bin" "$r/fx2chip$run.bin" \
          || sed 's/^/  sigrok-cli: /' "$r/fx2chip$run.stderr" | head -n 5
      done
      ;;
    fx2pace)
      check "fx2pace: 24,000,000 samples at 12 MHz, none lost, none twice" grep -qx 'count 24000000 samples, 0 gaps' \
        "$r/fx2pace.count" || { cat "$r/fx2pace.count"; sed 's/^/  sigrok-cli: /' "$r/fx2pace.stderr" | head -n 5; }
      # Never more than the FIFO's slack behind (else it would have stopped), and never ahead of the clock.
      check "fx2pace: started at 12 MHz, 2 s of samples taken no sooner than 2 s after the start" \
        sh -c "grep -q '^S 12000000 ' '$r/fx2pace.gadget' && grep -q '^P 24000000 \(1999\|[2-9][0-9][0-9][0-9]\)\$' '$r/fx2pace.gadget'" \
        && echo "timing: $(grep '^P 24000000 ' "$r/fx2pace.gadget" | cut -d' ' -f3) ms for 2 s of samples at 12 MHz"
      ;;
    fx2startup|fx2bus|fx2silent)
      check "$c: program exits 0 on SIGTERM" grep -qx 0 "$r/$c.rc" || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 20
      check "$c: snapshot and capture saved" test -s "$r/$c.png" -a -s "$r/$c.vcd"
      check "$c: the analyser started at 12 MHz (with 16 channels the default too)" grep -q '^S 12000000 ' "$r/$c.gadget"
      [ $c = fx2silent ] || check "$c: no message of the program on stderr" sh -c "! grep '^displaytest:' '$r/$c.stderr'" \
        || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 5
      ;;
  esac
done
# The stress cases' own results.
for c in $cases; do
  case "$c" in
    fx2rate24)
      check "fx2rate24: the rate refused with what 16 channels offer" \
        grep -q '^displaytest: .*nimmt die Abtastrate 24 MHz mit 16 Kanälen nicht an; mit 16 Kanälen bietet er 20 kHz, .*12 MHz\.' "$r/fx2rate24.stderr" \
        || sed 's/^/  stderr: /' "$r/fx2rate24.stderr" | head -n 5
      check "fx2rate24: nothing started" sh -c "! grep -q '^S ' '$r/fx2rate24.gadget'"
      ;;
    fx2unplug)
      check "fx2unplug: told within a second of the unplug ($(cat "$r/fx2unplug.toldms" 2>/dev/null) ms)" \
        sh -c "[ \$(cat '$r/fx2unplug.toldms') -le 1000 ]"
      # On a slow machine the transfers may fail before libsigrok logs the unplug: then the one line names
      # it among the causes (the wording for each is pinned in the capture's unit tests).
      check "fx2unplug: one line, saying it was pulled out" \
        sh -c "[ \$(grep -c '^displaytest:' '$r/fx2unplug.stderr') = 1 ] && grep -q 'endete vorzeitig.*\\(wurde abgezogen (libusb\\|oder er wurde abgezogen)\\)' '$r/fx2unplug.stderr'" \
        || sed 's/^/  stderr: /' "$r/fx2unplug.stderr" | head -n 5
      ;;
    fx2rate8)
      check "fx2rate8: the analyser started at 8 MHz" grep -q '^S 8000000 ' "$r/fx2rate8.gadget" ;;
  esac
  case "$c" in
    fx2rate24|fx2unplug|fx2cs|fx2wr12|fx2rate8)
      check "$c: program exits 0 on SIGTERM, within 2 s ($(cat "$r/$c.endms" 2>/dev/null) ms)" \
        sh -c "grep -qx 0 '$r/$c.rc' && [ \$(cat '$r/$c.endms') -le 2000 ]" || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 10
      check "$c: none of libsigrok's own lines" sh -c "! grep -q '^displaytest: libsigrok:' '$r/$c.stderr'"
      ;;
  esac
  case "$c" in
    fx2cs|fx2wr12|fx2rate8)
      check "$c: no message of the program on stderr" sh -c "! grep '^displaytest:' '$r/$c.stderr'" \
        || sed 's/^/  stderr: /' "$r/$c.stderr" | head -n 5 ;;
  esac
done
# The panels of the analyser cases against --replay, run here in parallel.
replays=()
for c in $cases; do
  case "$c" in
    fx2startup) replays+=("$c.source:$out/host/startup.vcd" "$c.capture:$r/$c.vcd") ;;
    fx2bus) replays+=("$c.source:$here/fx2gadget/bus.vcd" "$c.capture:$r/$c.vcd") ;;
    fx2silent)
      "$out/fx2samples" tovcd "$out/startup.bin" $fx2_rate "$fx2_silent_after" "$out/fx2silent.sent.vcd" >/dev/null
      replays+=("$c.sent:$out/fx2silent.sent.vcd" "$c.full:$out/host/startup.vcd" "$c.capture:$r/$c.vcd") ;;
  esac
done
for c in $cases; do
  case "$c" in
    fx2unplug|fx2cs|fx2wr12|fx2rate8) replays+=("$c.source:$out/host/startup.vcd" "$c.capture:$r/$c.vcd") ;;
  esac
  # Every write counted, /CS or not: the panel the other chip's writes would give.
  [ "$c" = fx2cs ] && "$out/fx2samples" tovcd "$out/cs.bin" $fx2_rate 0 "$out/fx2cs.all.vcd" >/dev/null \
    && replays+=("fx2cs.all:$out/fx2cs.all.vcd")
done
pids=()
for rp in "${replays[@]}"; do
  [ -s "${rp#*:}" ] || continue
  host_run "${rp%%:*}" --replay "${rp#*:}" --snapshot "$out/host/${rp%%:*}.png" &
  pids+=($!)
done
[ ${#pids[@]} = 0 ] || wait "${pids[@]}"
for c in $cases; do
  h="$out/host"
  case "$c" in
    fx2startup|fx2bus)
      check "$c: the panel captured equals --replay of the source VCD" cmp "$r/$c.png" "$h/$c.source.png"
      check "$c: --replay of the saved capture gives the same panel" cmp "$h/$c.capture.png" "$h/$c.source.png"
      ;;
    fx2silent)
      check "fx2silent: the message says the capture ended early" grep -q '^displaytest: .*endete vorzeitig' "$r/fx2silent.stderr" \
        || sed 's/^/  stderr: /' "$r/fx2silent.stderr" | head -n 5
      check "fx2silent: the saved capture holds what came before the silence" \
        cmp "$h/fx2silent.capture.png" "$h/fx2silent.sent.png"
      check "fx2silent: and not the whole start-up" sh -c "! cmp -s '$h/fx2silent.capture.png' '$h/fx2silent.full.png'"
      ;;
  esac
done
for c in $cases; do
  h="$out/host"
  case "$c" in
    fx2unplug|fx2cs|fx2wr12|fx2rate8)
      check "$c: the panel captured equals --replay of the start-up's VCD" cmp "$r/$c.png" "$h/$c.source.png"
      check "$c: --replay of the saved capture gives the same panel" cmp "$h/$c.capture.png" "$h/$c.source.png"
      ;;
  esac
  [ "$c" = fx2cs ] && check "fx2cs: the other chip's writes, counted, would change the panel" \
    sh -c "! cmp -s '$h/fx2cs.all.png' '$h/fx2cs.source.png'"
done
# The staged tree, the initramfs and the disk are large; the results stay.
[ $failed = 0 ] && rm -rf "$root" "$out/initramfs.cpio" "$disk"
echo "total $(elapsed) s (VM $t_vm s); results in $out"
exit $failed
