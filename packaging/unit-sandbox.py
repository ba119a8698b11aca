#!/usr/bin/python3
"""Runs a command inside the sandbox that a systemd unit file describes, where no systemd runs.

    unit-sandbox.py UNIT INSTANCE -- COMMAND [ARGS...]      (as root)

The package test starts the driver through it, so that the restrictions of the installed unit
are known to let the driver work, the Qt event loop first. From the [Service] section it applies:
  ProtectSystem=strict, ReadWritePaths=, PrivateTmp=, ProtectHome=, PrivateDevices=,
  ProtectProc=, ProcSubset=   in a mount namespace of its own;
  User=, Group=, UMask=, NoNewPrivileges=;
  SystemCallFilter= (groups expanded by systemd-analyze itself), SystemCallErrorNumber=,
  SystemCallArchitectures=native, MemoryDenyWriteExecute=, RestrictAddressFamilies=,
  RestrictNamespaces=   as seccomp filters built the way systemd builds them.
Any other key of the section that restricts the process is named on standard error, so that a
new one is not silently left out. The environment is passed on as it comes.
"""
import ctypes
import errno
import grp
import os
import pwd
import socket
import subprocess
import sys

import seccomp

APPLIED = {
    "ProtectSystem", "ReadWritePaths", "PrivateTmp", "ProtectHome", "PrivateDevices",
    "ProtectProc", "ProcSubset", "User", "Group", "UMask", "NoNewPrivileges",
    "SystemCallFilter", "SystemCallErrorNumber", "SystemCallArchitectures",
    "MemoryDenyWriteExecute", "RestrictAddressFamilies", "RestrictNamespaces",
}
# Keys that restrict nothing this launcher could, or only what the kernel of a container or
# the absence of systemd decides (capabilities are gone anyway for a non-root user).
NOT_SANDBOX = {
    "Type", "NotifyAccess", "StateDirectory", "StateDirectoryMode", "ExecStartPre", "ExecStart",
    "ExecReload", "Restart", "RestartSec", "WatchdogSec", "TimeoutStopSec", "CapabilityBoundingSet",
    "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs", "ProtectControlGroups",
    "ProtectClock", "ProtectHostname", "RestrictRealtime", "RestrictSUIDSGID", "LockPersonality",
    "RemoveIPC", "PrivateMounts", "KeyringMode",
}

libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS = 0x00020000
NAMESPACE_FLAGS = {
    "cgroup": 0x02000000, "ipc": 0x08000000, "mnt": 0x00020000, "net": 0x40000000,
    "pid": 0x20000000, "user": 0x10000000, "uts": 0x04000000,
}


def die(text):
    sys.stderr.write("unit-sandbox: %s\n" % text)
    sys.exit(1)


def service_section(path, instance):
    """The [Service] keys of the unit, each with the list of its values in order."""
    keys, section = {}, None
    with open(path) as unit:
        for raw in unit:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[Service]" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            keys.setdefault(key.strip(), []).append(value.strip().replace("%i", instance))
    return keys


def last(keys, key, default=""):
    return keys.get(key, [default])[-1]


def yes(keys, key):
    return last(keys, key, "no").lower() in ("yes", "true", "1", "on")


def run(*command):
    subprocess.run(command, check=True)


def mount_points():
    with open("/proc/self/mountinfo") as info:
        return [line.split()[4] for line in info]


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def build_mounts(keys):
    if libc.unshare(CLONE_NEWNS) != 0:
        die("unshare: " + os.strerror(ctypes.get_errno()))
    run("mount", "--make-rprivate", "/")
    if yes(keys, "PrivateTmp"):
        for folder in ("/tmp", "/var/tmp"):
            run("mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", folder)
    if yes(keys, "PrivateDevices"):
        # A /dev of its own with the pseudo devices only, as systemd makes it.
        staging = "/tmp/.unit-sandbox-dev"
        os.makedirs(staging, exist_ok=True)
        run("mount", "-t", "tmpfs", "-o", "mode=755,nosuid", "tmpfs", staging)
        for node in ("null", "zero", "full", "random", "urandom", "tty"):
            open(os.path.join(staging, node), "w").close()
            run("mount", "--bind", "/dev/" + node, os.path.join(staging, node))
        for folder in ("pts", "shm"):
            os.makedirs(os.path.join(staging, folder))
            run("mount", "--bind", "/dev/" + folder, os.path.join(staging, folder))
        run("mount", "--move", staging, "/dev")
        os.rmdir(staging)
    if last(keys, "ProtectHome") in ("yes", "true", "read-only", "tmpfs"):
        for folder in ("/home", "/root", "/run/user"):
            if os.path.isdir(folder):
                run("mount", "-t", "tmpfs", "-o", "ro,mode=755", "tmpfs", folder)
    proc_options = []
    if last(keys, "ProtectProc"):
        proc_options.append("hidepid=" + last(keys, "ProtectProc"))
    if last(keys, "ProcSubset"):
        proc_options.append("subset=" + last(keys, "ProcSubset"))
    if proc_options:
        run("mount", "-t", "proc", "-o", ",".join(proc_options), "proc", "/proc")

    writable = []
    for value in keys.get("ReadWritePaths", []):
        for path in value.split():
            optional = path.startswith("-")
            path = path.lstrip("-")
            if not os.path.exists(path):
                if optional:
                    continue
                die("ReadWritePaths: %s does not exist (systemd would refuse to start)" % path)
            run("mount", "--bind", path, path)
            writable.append(path)
    if last(keys, "ProtectSystem") == "strict":
        kept = writable + ["/dev", "/proc", "/sys"]
        if yes(keys, "PrivateTmp"):
            kept += ["/tmp", "/var/tmp"]
        for point in mount_points():
            if not any(under(point, folder) for folder in kept):
                run("mount", "-o", "remount,bind,ro", point)


def become_user(keys):
    user = pwd.getpwnam(last(keys, "User", "root"))
    group = grp.getgrnam(last(keys, "Group", user.pw_name)).gr_gid if keys.get("Group") else user.pw_gid
    os.initgroups(user.pw_name, group)
    os.setgid(group)
    os.setuid(user.pw_uid)
    if keys.get("UMask"):
        os.umask(int(last(keys, "UMask"), 8))


def expand(names, seen=None):
    """Syscall names of the groups and names given, through systemd-analyze's own tables."""
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if not name.startswith("@"):
            calls.add(name)
            continue
        if name in seen:
            continue
        seen.add(name)
        out = subprocess.run(["systemd-analyze", "syscall-filter", name], check=True,
                             capture_output=True, text=True).stdout
        members = [l.strip() for l in out.splitlines()[1:]
                   if l.strip() and not l.strip().startswith("#")]
        calls |= expand(members, seen)
    return calls


def add_known(flt, action, name, *args):
    try:
        flt.add_rule(action, name, *args)
        return True
    except (RuntimeError, ValueError, OSError):
        return False  # a name this kernel or libseccomp does not know: systemd skips it too


def error_number(keys):
    name = last(keys, "SystemCallErrorNumber")
    return getattr(errno, name) if name else None


def load_filters(keys):
    code = error_number(keys)
    failure = seccomp.ERRNO(code) if code is not None else seccomp.KILL
    # The allow list, less what later lines take away, less socket() (allowed by family below).
    allowed, denied = set(), set()
    for value in keys.get("SystemCallFilter", []):
        names = value.split()
        if value.startswith("~"):
            denied |= expand([names[0][1:]] + names[1:])
        else:
            allowed |= expand(names)
    # Restrictions on arguments first, in a filter of their own (the kernel takes the stricter
    # answer of all filters); the allow list last, since it may not allow seccomp() itself.
    extra = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
    if yes(keys, "MemoryDenyWriteExecute"):
        write_exec = 0x2 | 0x4  # PROT_WRITE | PROT_EXEC
        perm = seccomp.ERRNO(errno.EPERM)
        add_known(extra, perm, "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, write_exec, write_exec))
        add_known(extra, perm, "mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, 0x4, 0x4))
        add_known(extra, perm, "pkey_mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, 0x4, 0x4))
        add_known(extra, perm, "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, 0o100000, 0o100000))
    if yes(keys, "RestrictNamespaces"):
        perm = seccomp.ERRNO(errno.EPERM)
        add_known(extra, perm, "unshare")
        add_known(extra, perm, "setns")
        add_known(extra, seccomp.ERRNO(errno.ENOSYS), "clone3")  # glibc falls back to clone
        for flag in NAMESPACE_FLAGS.values():
            add_known(extra, perm, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, flag, flag))
    extra.load()

    families = last(keys, "RestrictAddressFamilies").split()
    if allowed:
        if last(keys, "SystemCallArchitectures") not in ("", "native"):
            die("only SystemCallArchitectures=native is understood")
        allow = seccomp.SyscallFilter(defaction=failure)
        for name in sorted(allowed - denied):
            if name == "socket" and families:
                continue
            add_known(allow, seccomp.ALLOW, name)
        if families and "socket" in allowed - denied:
            for family in families:
                allow.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, getattr(socket, family)))
        allow.load()
    elif denied:
        deny = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        for name in sorted(denied):
            add_known(deny, failure, name)
        deny.load()


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        die("usage: unit-sandbox.py UNIT INSTANCE -- COMMAND [ARGS...]")
    keys = service_section(sys.argv[1], sys.argv[2])
    command = sys.argv[4:]
    for key in sorted(set(keys) - APPLIED - NOT_SANDBOX):
        sys.stderr.write("unit-sandbox: %s= is not applied here\n" % key)
    build_mounts(keys)
    become_user(keys)
    if yes(keys, "NoNewPrivileges"):
        libc.prctl(38, 1, 0, 0, 0)  # PR_SET_NO_NEW_PRIVS
    load_filters(keys)
    os.execv(command[0], command)


if __name__ == "__main__":
    main()
