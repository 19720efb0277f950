#!/bin/busybox sh
# SPDX-License-Identifier: GPL-3.0-or-later
# PID 1 of the test VM: loads the parallel-port drivers (and the GPIO chip, the USB gadget stack), runs the
# program in each case, writes the results as a tar archive to the second disk and powers off.
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
echo "VMTEST init uptime $(cut -d' ' -f1 /proc/uptime)"
. /etc/vmtest.conf

mkdir -p /out
chmod 0777 /out
# The program's folder takes its settings file; the user owns it and a home.
chown -R 1000:7 /opt/dt /home/user
# Qt wants a private runtime directory per user.
mkdir -p /tmp/run-0 /tmp/run-1000
chmod 0700 /tmp/run-0 /tmp/run-1000
chown 1000:7 /tmp/run-1000
for m in $(cat /etc/modules.virtio); do insmod "/lib/modules/$m" || echo "VMTEST insmod $m failed"; done

load_parport() {
  for m in $(cat /etc/modules.parport); do insmod "/lib/modules/$m" || echo "VMTEST insmod $m failed"; done
  # devtmpfs makes the node on a current kernel; mknod covers one without it.
  [ -e /dev/parport0 ] || mknod /dev/parport0 c 99 0
  chgrp lp /dev/parport0
  chmod 0660 /dev/parport0
}

unload_parport() {
  for m in ppdev parport_pc parport; do rmmod "$m" || echo "VMTEST rmmod $m failed"; done
}

# The recording GPIO chip: /dev/gpiochip0 for group gpio, its list of changes in debugfs.
load_gpio() {
  insmod /lib/modules/dt_gpiorec.ko || echo "VMTEST insmod dt_gpiorec failed"
  mount -t debugfs none /sys/kernel/debug
  chgrp gpio /dev/gpiochip0
  chmod 0660 /dev/gpiochip0
  echo "VMTEST gpio: $(ls -l /dev/gpiochip0)"
}
gpio_changes=/sys/kernel/debug/dt_gpiorec/changes

# Waits for a child, killed after SECONDS (exit 137); sets $rc.
wait_or_kill() { # pid seconds
  (sleep $2; kill -KILL $1 2>/dev/null) &
  watchdog=$!
  wait $1
  rc=$?
  kill $watchdog 2>/dev/null
}

# Starts the program (as user, as a user in group gpio, or root), waits until its trace has stopped growing for two seconds (the
# start-up has been sent), then ends it with SIGTERM.
run_program() { # name, then "user" or "root", then extra options
  name=$1; who=$2; shift 2
  rm -f /out/$name.trace /out/$name.png
  t0=$(cut -d' ' -f1 /proc/uptime)
  if [ "$who" != root ]; then
    gid=7; [ "$who" = gpiouser ] && gid=997; [ "$who" = plugdevuser ] && gid=46
    vmhelper asuser 1000 $gid env XDG_RUNTIME_DIR=/tmp/run-1000 /opt/dt/displaytest --trace /out/$name.trace --snapshot /out/$name.png "$@" \
      >/out/$name.stdout 2>/out/$name.stderr &
  else
    XDG_RUNTIME_DIR=/tmp/run-0 /opt/dt/displaytest --trace /out/$name.trace --snapshot /out/$name.png "$@" \
      >/out/$name.stdout 2>/out/$name.stderr &
  fi
  pid=$!
  last=-1; stable=0; waited=0
  while [ $waited -lt $((DT_WAIT_SECONDS * 2)) ]; do
    sleep 0.5; waited=$((waited + 1))
    size=$(stat -c %s /out/$name.trace 2>/dev/null || echo 0)
    if [ "$size" -ge "$DT_MIN_TRACE_BYTES" ] && [ "$size" = "$last" ]; then
      stable=$((stable + 1))
      [ $stable -ge 4 ] && break
    else
      stable=0
    fi
    last=$size
    kill -0 $pid 2>/dev/null || break
  done
  t1=$(cut -d' ' -f1 /proc/uptime)
  kill -TERM $pid 2>/dev/null
  # A program that hangs on SIGTERM is killed after 30 s (exit 137), so the other cases still run.
  wait_or_kill $pid 30
  t2=$(cut -d' ' -f1 /proc/uptime)
  echo "$rc" > /out/$name.rc
  cp /opt/dt/displaytest.INI /out/$name.ini 2>/dev/null
  rm -f /opt/dt/displaytest.INI
  echo "VMTEST $name rc=$rc trace_bytes=$(stat -c %s /out/$name.trace 2>/dev/null) started=$t0 settled=$t1 ended=$t2"
}

case_ppdev() {
  vmhelper mark "BEGIN ppdev"
  run_program ppdev user
  vmhelper mark "END ppdev"
}

# Direct I/O with parport_pc unloaded: nothing else writes the port then.
case_raw() {
  unload_parport
  vmhelper mark "BEGIN raw"
  run_program raw root --raw-io
  vmhelper mark "END raw"
  load_parport
}

# Direct I/O with parport_pc loaded but the port unclaimed: the kernel writes the port only when claiming.
case_rawloaded() {
  vmhelper mark "BEGIN rawloaded"
  run_program rawloaded root --raw-io
  vmhelper mark "END rawloaded"
}

# A second process holds the port: the program must come up without port access.
case_busy() {
  vmhelper hold /dev/parport0 600 > /out/busy.hold &
  holder=$!
  sleep 1
  vmhelper mark "BEGIN busy"
  vmhelper asuser 1000 7 vmhelper tryclaim /dev/parport0 300 > /out/busy.tryclaim 2>&1
  cat /out/busy.tryclaim
  run_program busy user
  vmhelper mark "END busy"
  kill -TERM $holder
  wait $holder
}

case_gpio() {
  echo > $gpio_changes
  run_program gpio gpiouser --gpio gpiochip0:$DT_GPIO_LINES
  cp $gpio_changes /out/gpio.changes
  echo "VMTEST gpio: $(wc -l < /out/gpio.changes) changes recorded"
}

# The settings file names another port ($278): the lines carry what the program writes there.
case_gpioport() {
  echo > $gpio_changes
  printf '[COMMON]\nLPTADDRESS=632\n' > /opt/dt/displaytest.INI
  chown 1000:7 /opt/dt/displaytest.INI
  run_program gpioport gpiouser --gpio gpiochip0:$DT_GPIO_LINES
  cp $gpio_changes /out/gpioport.changes
}

# gpioset holds A0 (line 4): the program must say so and run without port access.
case_gpiobusy() {
  echo > $gpio_changes
  gpioset --mode=signal gpiochip0 4=1 &
  holder=$!
  sleep 1
  run_program gpiobusy gpiouser --gpio gpiochip0:$DT_GPIO_LINES
  cp $gpio_changes /out/gpiobusy.changes
  kill -TERM $holder
  wait $holder
}

# A user outside group gpio may not open the chip.
case_gpioperm() {
  echo > $gpio_changes
  run_program gpioperm user --gpio gpiochip0:$DT_GPIO_LINES
  cp $gpio_changes /out/gpioperm.changes
}

# The recording chip plays the LCD module on the same lines; gpioprobe reads it (as root).
gpio_module=/sys/kernel/debug/dt_gpiorec/module
case_gpiomodule() {
  echo "healthy 32 $DT_GPIO_LINES" > $gpio_module
  gpioprobe /dev/gpiochip0 $DT_GPIO_LINES > /out/gpiomodule.txt 2>&1
  echo "PROBE seen $(cat $gpio_module)" >> /out/gpiomodule.txt
  echo off > $gpio_module
  echo "VMTEST gpiomodule: $(tr '\n' ' ' < /out/gpiomodule.txt)"
}

# The GPIO check on the module the recording chip plays.
check_gpio() { # name fault
  echo "$2 32 $DT_GPIO_LINES" > $gpio_module
  run_check $1 --gpio gpiochip0:$DT_GPIO_LINES
  cat $gpio_module > /out/$1.module
  cat /sys/kernel/debug/dt_gpiorec/unsafe > /out/$1.unsafe
  echo off > $gpio_module
}
case_gpiocheck() { check_gpio gpiocheck healthy; }
case_gpiocheckd3() { check_gpio gpiocheckd3 d3-stuck-0; }
case_gpiocheckswap() { check_gpio gpiocheckswap d4-d5-swapped; }
case_gpiochecknone() { check_gpio gpiochecknone none; }

# The FT232H made in software: a configfs gadget 0403:6014 (bcdDevice 0x0900) with one FunctionFS function
# that ftdigadget serves, on dummy_hcd's device controller, which the same kernel's USB host side enumerates.
gadget=/sys/kernel/config/usb_gadget/ft232h
ffs=/dev/ffs-ftdi
usb_id=0403:6014
load_usb() {
  for m in $(cat /etc/modules.usb); do insmod "/lib/modules/$m" || echo "VMTEST insmod $m failed"; done
  mount -t configfs none /sys/kernel/config
  mkdir -p $gadget/strings/0x409 $gadget/configs/c.1 $gadget/functions/ffs.ftdi
  echo 0x0403 > $gadget/idVendor
  echo 0x6014 > $gadget/idProduct
  echo 0x0900 > $gadget/bcdDevice
  echo 0x0200 > $gadget/bcdUSB
  echo displaytest > $gadget/strings/0x409/manufacturer
  echo "FT232H (Software)" > $gadget/strings/0x409/product
  echo DT232H01 > $gadget/strings/0x409/serialnumber
  echo 90 > $gadget/configs/c.1/MaxPower
  ln -s $gadget/functions/ffs.ftdi $gadget/configs/c.1/
  mkdir -p $ffs
  mount -t functionfs ftdi $ffs
  udc=$(ls /sys/class/udc | head -n 1)
  echo "VMTEST usb: gadget on $udc"
}

# Plugs the software FT232H in (its log /out/NAME.gadget) and waits until the host has enumerated it;
# sets $ftdi_node. With a byte count the gadget pulls itself out once that much has arrived.
plug_ftdi() { # name [unplug-after]
  ftdigadget serve $ffs $gadget/UDC "$udc" /out/$1.gadget $2 > /out/$1.gadget.stderr 2>&1 &
  gadget_pid=$!
  ftdi_node=""
  for i in $(seq 1 60); do
    for d in /sys/bus/usb/devices/*; do
      if [ "$(cat $d/idVendor 2>/dev/null):$(cat $d/idProduct 2>/dev/null)" = "$usb_id" ]; then
        ftdi_node=$(printf /dev/bus/usb/%03d/%03d "$(cat $d/busnum)" "$(cat $d/devnum)")
        ftdi_speed=$(cat $d/speed)
      fi
    done
    [ -n "$ftdi_node" ] && [ -e "$ftdi_node" ] && break
    sleep 0.5
  done
  echo "VMTEST $1: FT232H at ${ftdi_node:-nowhere} (${ftdi_speed:-?} Mbit/s)"
}

unplug_ftdi() {
  echo > $gadget/UDC 2>/dev/null
  kill $gadget_pid 2>/dev/null
  wait $gadget_pid 2>/dev/null
}

wait_for() { # path: up to 10 s
  for i in $(seq 1 20); do [ -e "$1" ] && return 0; sleep 0.5; done
  return 1
}

# A user in group plugdev, as a udev rule would give it the device node.
ftdi_for_plugdev() {
  chgrp plugdev "$ftdi_node"
  chmod 0660 "$ftdi_node"
}

case_ftdi() {
  plug_ftdi ftdi
  ftdi_for_plugdev
  run_program ftdi plugdevuser --ftdi i:0x0403:0x6014
  unplug_ftdi
}

# ftdi_sio has the adapter as /dev/ttyUSB0; the program takes it, and gives it back at the close. The
# adapter named by its serial number; other control pins and /WR count from the settings file.
case_ftdisio() {
  insmod /lib/modules/usbserial.ko; insmod /lib/modules/ftdi_sio.ko
  plug_ftdi ftdisio
  ftdi_for_plugdev
  wait_for /dev/ttyUSB0
  ls /dev/ttyUSB* > /out/ftdisio.before 2>&1
  printf '[FTDI]\nPINS=%s\nWRLOW=%s\n' "$DT_FTDI_PINS" "$DT_FTDI_WRLOW" > /opt/dt/displaytest.INI
  chown 1000:7 /opt/dt/displaytest.INI
  run_program ftdisio plugdevuser --ftdi s:0x0403:0x6014:DT232H01
  wait_for /dev/ttyUSB0
  ls /dev/ttyUSB* > /out/ftdisio.after 2>&1
  echo "VMTEST ftdisio: before $(cat /out/ftdisio.before), after $(cat /out/ftdisio.after)"
  unplug_ftdi
  rmmod ftdi_sio; rmmod usbserial
}

# Another program has /dev/ttyUSB0 open: the program must leave the adapter to it, say so, and run on;
# ftdi_sio keeps it as /dev/ttyUSB0. The sign the program reads, before and while the port is open.
case_ftdisiobusy() {
  insmod /lib/modules/usbserial.ko; insmod /lib/modules/ftdi_sio.ko
  plug_ftdi ftdisiobusy
  ftdi_for_plugdev
  wait_for /dev/ttyUSB0
  usage=$(ls -d /sys/bus/usb/devices/*:1.0 | while read -r i; do [ -e "$i/ttyUSB0" ] && echo "$i/power/runtime_usage"; done)
  echo "closed $(vmhelper asuser 1000 46 cat "$usage")" > /out/ftdisiobusy.usage
  sleep 600 < /dev/ttyUSB0 &
  holder=$!
  sleep 0.5
  echo "open $(vmhelper asuser 1000 46 cat "$usage")" >> /out/ftdisiobusy.usage
  echo "VMTEST ftdisiobusy: runtime_usage $(tr '\n' ' ' < /out/ftdisiobusy.usage)"
  run_program ftdisiobusy plugdevuser --ftdi i:0403:6014
  ls /dev/ttyUSB* > /out/ftdisiobusy.after 2>&1
  kill $holder; wait $holder 2>/dev/null
  unplug_ftdi
  rmmod ftdi_sio; rmmod usbserial
}

# Another maker's device with an FT232H's bcdDevice, named by bus and device: refused, nothing sent.
# Then the same ids given as a reprogrammed FT232H's (USBID), with port $278 from the settings file: driven,
# the pins following the port.
case_ftdiforeign() {
  echo 0x1234 > $gadget/idVendor; echo 0x5678 > $gadget/idProduct; usb_id=1234:5678
  plug_ftdi ftdiforeign
  ftdi_for_plugdev
  device=$(echo "$ftdi_node" | awk -F/ '{printf "d:%s/%s", $5, $6}')
  run_program ftdiforeign plugdevuser --ftdi "$device"
  unplug_ftdi
  plug_ftdi ftdiown
  ftdi_for_plugdev
  device=$(echo "$ftdi_node" | awk -F/ '{printf "d:%s/%s", $5, $6}')
  printf '[COMMON]\nLPTADDRESS=632\n[FTDI]\nUSBID=1234:5678\n' > /opt/dt/displaytest.INI
  chown 1000:7 /opt/dt/displaytest.INI
  run_program ftdiown plugdevuser --ftdi "$device"
  unplug_ftdi
  echo 0x0403 > $gadget/idVendor; echo 0x6014 > $gadget/idProduct; usb_id=0403:6014
}

# The device node as devtmpfs makes it, root's only.
case_ftdiperm() {
  plug_ftdi ftdiperm
  echo "$ftdi_node" > /out/ftdiperm.node
  run_program ftdiperm plugdevuser --ftdi i:0x0403:0x6014
  unplug_ftdi
}

# The software chip itself, asked through libftdi by ftdiprobe (as root).
case_ftdichip() {
  plug_ftdi ftdichip
  ftdiprobe 0x0403 0x6014 > /out/ftdichip.txt 2>&1
  echo "VMTEST ftdichip: $(tr '\n' ' ' < /out/ftdichip.txt)"
  unplug_ftdi
}

# The module the gadget plays on its pins, read by moduleprobe (libftdi, as root).
case_ftdimodule() {
  export DT_MODULE=healthy
  plug_ftdi ftdimodule
  unset DT_MODULE
  moduleprobe 0x0403 0x6014 > /out/ftdimodule.txt 2>&1
  echo "VMTEST ftdimodule: $(tr '\n' ' ' < /out/ftdimodule.txt)"
  unplug_ftdi
}

# The program's module check (--check, no window) as a user, on a module with the fault given; a check that
# hangs is killed after 120 s (exit 137). The report on stdout, the time it took in NAME.seconds.
run_check() { # name, then the back end's options
  name=$1; shift
  t0=$(cut -d' ' -f1 /proc/uptime)
  gid=46; [ "$1" = --gpio ] && gid=997
  vmhelper asuser 1000 $gid env XDG_RUNTIME_DIR=/tmp/run-1000 /opt/dt/displaytest --check "$@" \
    >/out/$name.stdout 2>/out/$name.stderr &
  wait_or_kill $! 120
  t1=$(cut -d' ' -f1 /proc/uptime)
  echo "$rc" > /out/$name.rc
  echo "$t0 $t1" | awk '{ printf "%.1f\n", $2 - $1 }' > /out/$name.seconds
  rm -f /opt/dt/displaytest.INI
  echo "VMTEST $name rc=$rc in $(cat /out/$name.seconds) s: $(tail -n 1 /out/$name.stdout)"
}

# A command script (--send, no window) as a user through the module a chip plays: the reads are the module's.
send_script() { # name, then the back end's options
  name=$1; shift
  printf 'SYSTEM SET 30 87 07 27 2F EF 28 00\nCSRDIR +1\nCSRW 0100\nMWRITE 11 22 A5\nCSRW 0100\nMREAD 3\nCSRR\n' \
    > /tmp/send.txt
  gid=46; [ "$1" = --gpio ] && gid=997
  vmhelper asuser 1000 $gid env XDG_RUNTIME_DIR=/tmp/run-1000 /opt/dt/displaytest --send /tmp/send.txt "$@" \
    >/out/$name.stdout 2>/out/$name.stderr &
  wait_or_kill $! 120
  echo "$rc" > /out/$name.rc
  rm -f /opt/dt/displaytest.INI
  echo "VMTEST $name rc=$rc: $(tr '\n' ' ' < /out/$name.stdout)"
}
case_gpiosend() {
  echo "healthy 32 $DT_GPIO_LINES" > $gpio_module
  send_script gpiosend --gpio gpiochip0:$DT_GPIO_LINES
  echo off > $gpio_module
}
# The same lines without RD: the virtual display answers, and the program ends with 1.
case_gpiosendnord() { send_script gpiosendnord --gpio gpiochip0:$(echo "$DT_GPIO_LINES" | cut -d, -f1-10); }

# The FT232H check on the module the gadget plays, one fault each.
check_ftdi() { # name fault
  export DT_MODULE=$2
  plug_ftdi $1
  unset DT_MODULE
  ftdi_for_plugdev
  run_check $1 --ftdi i:0x0403:0x6014
  unplug_ftdi
}
case_ftdicheck() { check_ftdi ftdicheck healthy; }
case_ftdicheckd3() { check_ftdi ftdicheckd3 d3-stuck-0; }
case_ftdicheckswap() { check_ftdi ftdicheckswap d4-d5-swapped; }
case_ftdichecknone() { check_ftdi ftdichecknone none; }
case_ftdichecka0low() { check_ftdi ftdichecka0low a0-stuck-low; }
case_ftdichecka0high() { check_ftdi ftdichecka0high a0-stuck-high; }
case_ftdichecknoclock() { check_ftdi ftdichecknoclock no-clock; }
case_ftdicheckslow() { check_ftdi ftdicheckslow slow; }
# Pulled out a few MB into the check (it sends about 16 MB).
case_ftdicheckunplug() {
  export DT_MODULE=healthy
  plug_ftdi ftdicheckunplug 3000000
  unset DT_MODULE
  ftdi_for_plugdev
  run_check ftdicheckunplug --ftdi i:0x0403:0x6014
  unplug_ftdi
}

# --check --raw-io as a user outside group lp (ppdev would serve the port otherwise): ioperm refused (EPERM);
# the reason and exit 1, not the simulation's verdict.
case_rawcheck() {
  printf '[COMMON]\nLPTADDRESS=888\n' > /opt/dt/displaytest.INI
  chmod 0644 /opt/dt/displaytest.INI
  vmhelper asuser 1000 1000 env XDG_RUNTIME_DIR=/tmp/run-1000 /opt/dt/displaytest --check --raw-io \
    >/out/rawcheck.stdout 2>/out/rawcheck.stderr &
  wait_or_kill $! 60
  echo "$rc" > /out/rawcheck.rc
  rm -f /opt/dt/displaytest.INI
  echo "VMTEST rawcheck rc=$rc: $(head -n 1 /out/rawcheck.stdout)"
}

case_ftdisend() {
  export DT_MODULE=healthy
  plug_ftdi ftdisend
  unset DT_MODULE
  ftdi_for_plugdev
  send_script ftdisend --ftdi i:0x0403:0x6014
  unplug_ftdi
}

case_ftdimissing() {
  run_program ftdimissing root --ftdi i:0x0403:0x6014
}

# The gadget unbinds itself while the start-up is being sent.
case_ftdiunplug() {
  plug_ftdi ftdiunplug "$DT_FTDI_UNPLUG_AFTER"
  ftdi_for_plugdev
  run_program ftdiunplug plugdevuser --ftdi i:0x0403:0x6014
  unplug_ftdi
}

# The fx2lafw analyser made in software: a second configfs gadget, 1d50:608d with the strings libsigrok takes
# for loaded firmware, one FunctionFS function that fx2gadget serves; bound to the same device controller
# once the FT232H's gadget has let go of it.
fx2=/sys/kernel/config/usb_gadget/fx2lafw
fx2ffs=/dev/ffs-fx2
load_fx2() {
  mkdir -p $fx2/strings/0x409 $fx2/configs/c.1 $fx2/functions/ffs.fx2
  echo 0x1d50 > $fx2/idVendor
  echo 0x608d > $fx2/idProduct
  echo 0x0200 > $fx2/bcdUSB
  echo sigrok > $fx2/strings/0x409/manufacturer
  echo fx2lafw > $fx2/strings/0x409/product
  echo 100 > $fx2/configs/c.1/MaxPower
  ln -s $fx2/functions/ffs.fx2 $fx2/configs/c.1/
  mkdir -p $fx2ffs
  mount -t functionfs fx2 $fx2ffs
}

# Plugs the analyser in with SOURCE (a samples file or "counter"), its log /out/NAME.gadget; waits until the
# host has enumerated it, sets $fx2_node and lists its endpoints in /out/NAME.eps.
plug_fx2() { # name source [silent-after]
  fx2gadget serve $fx2ffs $fx2/UDC "$udc" /out/$1.gadget $2 $3 > /out/$1.gadget.stderr 2>&1 &
  fx2_pid=$!
  fx2_node=""
  for i in $(seq 1 60); do
    for d in /sys/bus/usb/devices/*; do
      if [ "$(cat $d/idVendor 2>/dev/null):$(cat $d/idProduct 2>/dev/null)" = 1d50:608d ]; then
        fx2_node=$(printf /dev/bus/usb/%03d/%03d "$(cat $d/busnum)" "$(cat $d/devnum)")
        ls -d $d/*:1.0/ep_* 2>/dev/null | sed 's|.*/||' > /out/$1.eps
      fi
    done
    [ -n "$fx2_node" ] && [ -e "$fx2_node" ] && break
    sleep 0.5
  done
  echo "VMTEST $1: analyser at ${fx2_node:-nowhere}, endpoints $(tr '\n' ' ' < /out/$1.eps 2>/dev/null)"
}

unplug_fx2() {
  echo > $fx2/UDC 2>/dev/null
  kill $fx2_pid 2>/dev/null
  wait $fx2_pid 2>/dev/null
}

# sigrok-cli takes the stored samples twice on one plug-in: the second capture must not begin with what the
# first one left queued.
case_fx2chip() {
  n=$(( $(stat -c %s /opt/fx2/startup.bin) / 2 ))
  plug_fx2 fx2chip /opt/fx2/startup.bin
  for run in 1 2; do
    timeout 30 sigrok-cli --driver fx2lafw --config samplerate=12m --samples $n -O binary -o /out/fx2chip$run.bin \
      > /out/fx2chip$run.stderr 2>&1
    echo "VMTEST fx2chip run $run: rc=$? $(stat -c %s /out/fx2chip$run.bin 2>/dev/null) bytes"
  done
  unplug_fx2
}

# 2 s at 12 MHz, every sample counted: first a short capture that leaves samples queued behind.
case_fx2pace() {
  plug_fx2 fx2pace counter
  timeout 30 sigrok-cli --driver fx2lafw --config samplerate=12m --samples 1000 -O binary > /dev/null 2>&1
  t0=$(cut -d' ' -f1 /proc/uptime)
  timeout 60 sigrok-cli --driver fx2lafw --config samplerate=12m --samples 24000000 -O binary 2> /out/fx2pace.stderr \
    | fx2gadget count 24000000 > /out/fx2pace.count
  echo "VMTEST fx2pace: $(cat /out/fx2pace.count), $t0 to $(cut -d' ' -f1 /proc/uptime)"
  unplug_fx2
}

# The program captures from the analyser as a user in group plugdev (the node given as a udev rule would):
# once the analyser has sent its samples (or gone silent and the program has said so) and the program's own
# start-up has settled, SIGTERM. The panel, the capture and the messages are kept.
run_analyser() { # name, the analyser, the line of the gadget's log to wait for, a message to wait for or ""
  name=$1; analyser=$2; mark=$3; message=$4
  chgrp plugdev "$fx2_node"
  chmod 0660 "$fx2_node"
  vmhelper asuser 1000 46 env XDG_RUNTIME_DIR=/tmp/run-1000 /opt/dt/displaytest --trace /out/$name.trace \
    --snapshot /out/$name.png --analyser $analyser --save-capture /out/$name.vcd \
    >/out/$name.stdout 2>/out/$name.stderr &
  pid=$!
  t0=$(cut -d' ' -f1 /proc/uptime)
  last=-1; stable=0
  for i in $(seq 1 80); do
    sleep 0.5
    kill -0 $pid 2>/dev/null || break
    grep -q "^$mark" /out/$name.gadget || continue
    [ -z "$message" ] || grep -qF "$message" /out/$name.stderr || continue
    size=$(stat -c %s /out/$name.trace 2>/dev/null || echo 0)
    if [ "$size" = "$last" ]; then stable=$((stable + 1)); [ $stable -ge 4 ] && break; else stable=0; fi
    last=$size
  done
  t1=$(cut -d' ' -f1 /proc/uptime)
  kill -TERM $pid 2>/dev/null
  (sleep 30; kill -KILL $pid 2>/dev/null) &
  watchdog=$!
  wait $pid
  rc=$?
  kill $watchdog 2>/dev/null
  echo "$rc" > /out/$name.rc
  rm -f /opt/dt/displaytest.INI
  echo "VMTEST $name rc=$rc capture_bytes=$(stat -c %s /out/$name.vcd 2>/dev/null) started=$t0 settled=$t1"
}

# Samples of the program's own start-up, and of a bus the program did not write, at the rate the program
# chooses (with 16 channels fx2lafw's highest is 12 MHz, the rate the samples were made for).
case_fx2startup() {
  plug_fx2 fx2startup /opt/fx2/startup.bin
  run_analyser fx2startup fx2lafw E ""
  unplug_fx2
}

case_fx2bus() {
  plug_fx2 fx2bus /opt/fx2/bus.bin
  run_analyser fx2bus fx2lafw E ""
  unplug_fx2
}

# The analyser goes silent halfway through the start-up, as one whose FIFO overran; its rate given.
case_fx2silent() {
  plug_fx2 fx2silent /opt/fx2/startup.bin $DT_FX2_SILENT_AFTER
  run_analyser fx2silent fx2lafw:samplerate=12M Q "endete vorzeitig"
  unplug_fx2
}

# Self-test of the plumbing, without the program.
case_selftest() {
  vmhelper mark "BEGIN selftest-ppdev"
  vmhelper asuser 1000 7 vmhelper ppdev /dev/parport0
  vmhelper mark "END selftest-ppdev"
  vmhelper mark "BEGIN claimsteps"
  vmhelper ppdev /dev/parport0
  vmhelper mark "END claimsteps"
  unload_parport
  vmhelper mark "BEGIN selftest-raw"
  vmhelper outb 0x378
  vmhelper mark "END selftest-raw"
  load_parport
  # PPCLAIM on a port someone else holds, cut short by SIGALRM; then the same once the port is free.
  vmhelper hold /dev/parport0 600 > /out/claim.hold &
  holder=$!
  sleep 1
  vmhelper asuser 1000 7 vmhelper tryclaim /dev/parport0 300 > /out/claim-busy.txt 2>&1
  kill -TERM $holder
  wait $holder
  vmhelper asuser 1000 7 vmhelper tryclaim /dev/parport0 300 > /out/claim-free.txt 2>&1
  echo "VMTEST claim while held: $(cat /out/claim-busy.txt); when free: $(cat /out/claim-free.txt)"
  # Does a process waiting in PPCLAIM hold up the holder's writes?
  vmhelper holdwrite /dev/parport0 2 > /out/claim-holdwrite.txt &
  holder=$!
  sleep 0.5
  vmhelper asuser 1000 7 vmhelper tryclaim /dev/parport0 300 > /out/claim-holdwrite-try.txt 2>&1
  wait $holder
  echo "VMTEST holder writing while another claims: $(cat /out/claim-holdwrite.txt /out/claim-holdwrite-try.txt | tr '\n' ' ')"
}

load_parport
case " $DT_CASES " in *" gpio"*) load_gpio ;; esac
case " $DT_CASES " in *" ftdi"*|*" fx2"*) load_usb ;; esac
case " $DT_CASES " in *" fx2"*) load_fx2 ;; esac
cat /proc/sys/dev/parport/parport0/base-addr /proc/sys/dev/parport/parport0/irq 2>/dev/null | tr '\n' ' ' > /out/parport0.info
echo "VMTEST parport0 base-addr/irq: $(cat /out/parport0.info)"
echo "VMTEST ready uptime $(cut -d' ' -f1 /proc/uptime)"
for c in $DT_CASES; do
  "case_$c"
done
dmesg > /out/dmesg.txt
echo "VMTEST done uptime $(cut -d' ' -f1 /proc/uptime)"
(cd /out && tar cf /dev/vda .)
sync
poweroff -f
