#!/usr/bin/env python3
"""Stands in for the kernel's uevents of devices kept in a tmpfs sysfs.

Usage: uevent-relay.py SYSFS DEVPATH...

Each DEVPATH (such as /devices/virtual/misc/zt-olk0) is a folder under SYSFS
with a `uevent` file holding the device's properties (MAJOR=, MINOR=,
DEVNAME=), as the kernel shows them. Writing an action to that file
("add", "change", "remove", optionally followed by a UUID and KEY=VALUE
pairs, as `udevadm trigger` and `echo add > uevent` do) is turned into the
uevent the kernel would send: the message goes to the kernel's uevent
netlink socket of this network namespace, which adds SEQNUM and broadcasts
it to the namespace's listeners (udevd) as a kernel message. The file then
holds the properties again. Tells the service manager READY=1 once every
file is watched.
"""
import ctypes
import os
import socket
import struct
import sys

NETLINK_KOBJECT_UEVENT = 15
NLM_F_REQUEST = 1
# Netlink control types end below 0x10; the kernel ignores them.
UEVENT_MSG_TYPE = 0x10
IN_CLOSE_WRITE = 0x8
ACTIONS = {"add", "remove", "change", "move", "online", "offline", "bind", "unbind"}


def notify_ready():
    path = os.environ.get("NOTIFY_SOCKET")
    if not path:
        return
    if path.startswith("@"):
        path = "\0" + path[1:]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.connect(path)
        s.send(b"READY=1")


def uevent(action, devpath, props, extra):
    fields = [f"ACTION={action}", f"DEVPATH={devpath}", "SUBSYSTEM=" + devpath.split("/")[-2]]
    fields += props + extra
    payload = f"{action}@{devpath}".encode() + b"\0" + b"".join(f.encode() + b"\0" for f in fields)
    header = struct.pack("=IHHII", 16 + len(payload), UEVENT_MSG_TYPE, NLM_F_REQUEST, 0, 0)
    return header + payload


def main():
    sysfs, devpaths = sys.argv[1], sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    ifd = libc.inotify_init1(os.O_CLOEXEC)
    if ifd < 0:
        sys.exit(f"uevent-relay: inotify: {os.strerror(ctypes.get_errno())}")
    watched = {}
    for devpath in devpaths:
        path = f"{sysfs}{devpath}/uevent"
        with open(path) as f:
            props = f.read().split()
        wd = libc.inotify_add_watch(ifd, path.encode(), IN_CLOSE_WRITE)
        if wd < 0:
            sys.exit(f"uevent-relay: {path}: {os.strerror(ctypes.get_errno())}")
        watched[wd] = (devpath, path, props)
    nl = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_KOBJECT_UEVENT)
    nl.bind((0, 0))
    notify_ready()
    while True:
        buf = os.read(ifd, 4096)
        at = 0
        while at < len(buf):
            wd, _mask, _cookie, length = struct.unpack_from("iIII", buf, at)
            at += 16 + length
            devpath, path, props = watched[wd]
            with open(path) as f:
                words = f.read().split()
            if not words or words[0] not in ACTIONS:
                continue  # the properties written back below
            action, rest = words[0], words[1:]
            extra = ["SYNTH_UUID=" + (rest[0] if rest else "0")] + ["SYNTH_ARG_" + kv for kv in rest[1:]]
            nl.sendto(uevent(action, devpath, props, extra), (0, 0))
            print(f"uevent-relay: {action} {devpath}", flush=True)
            with open(path, "w") as f:
                f.write("\n".join(props) + "\n")


if __name__ == "__main__":
    main()
