#!/usr/bin/env python3
"""Reads the built package's tables as Windows Installer and its validators
do, and fails on what a Windows PC would show but Wine's msiexec lets pass.
usage: check_tables.py PACKAGE.msi FILES_FOLDER"""
import os
import struct
import subprocess
import sys

MODIFY = 0x1301BF
USERS_RIGHTS_BEYOND_MODIFY = 0x10000000 | 0x40000 | 0x80000  # all, write DAC, owner


def table(package, name):
    tables = subprocess.run(["msiinfo", "tables", package], check=True,
                            capture_output=True, text=True).stdout.split()
    if name not in tables:
        return []
    text = subprocess.run(["msiinfo", "export", package, name], check=True,
                          capture_output=True, text=True).stdout
    lines = [line for line in text.split("\n") if line != ""]
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def fixed_file_version(path):
    """The version in a PE file's VS_FIXEDFILEINFO, read the way Explorer shows it."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def check(package, files_folder):
    faults = []
    properties = {r["Property"]: r["Value"] for r in table(package, "Property")}
    directories = {r["Directory"]: r for r in table(package, "Directory")}

    # Users may modify the Email folder and nothing else.
    locks = table(package, "LockPermissions")
    if table(package, "MsiLockPermissionsEx"):
        faults.append("both permission tables: Windows Installer 5 refuses the package")
    for row in locks:
        if row["Table"] != "CreateFolder" or row["LockObject"] != "EMAILDIR":
            faults.append("permission row for something other than the Email folder: %s" % row)
    if directories.get("EMAILDIR", {}).get("DefaultDir") != "Email":
        faults.append("EMAILDIR is not the Email folder")

    def account(row):
        user = row["User"]
        if user.startswith("[") and user.endswith("]"):
            user = properties.get(user[1:-1], "")
        return user

    users = [r for r in locks if account(r) == "Users" and r["Domain"] == ""]
    if len(users) != 1:
        faults.append("no single permission row for the Users group: %s" % locks)
    else:
        rights = int(users[0]["Permission"] or "0")
        if rights & MODIFY != MODIFY or rights & USERS_RIGHTS_BEYOND_MODIFY:
            faults.append("Users get %#x on the Email folder, not modify" % rights)
    # The rows replace the folder's access list: administrators must stay in it.
    if not any(account(r) == "Administrators" and int(r["Permission"] or "0") & 0x10000000
               for r in locks):
        faults.append("administrators lose control of the Email folder")

    # A failed upgrade rolls back to the old version only when the old one is
    # removed inside the transaction, right after it starts.
    sequence = sorted((int(r["Sequence"]), r["Action"])
                      for r in table(package, "InstallExecuteSequence") if r["Sequence"])
    actions = [a for _, a in sequence]
    if "InstallInitialize" not in actions or "RemoveExistingProducts" not in actions or \
            actions.index("RemoveExistingProducts") != actions.index("InstallInitialize") + 1:
        faults.append("RemoveExistingProducts is not just after InstallInitialize: %s" % actions)

    # Programs and libraries are versioned files, with their resource's version.
    for row in table(package, "File"):
        name = row["FileName"].split("|")[-1]
        expected = fixed_file_version(os.path.join(files_folder, name))
        if expected is None or row["Version"] != expected:
            faults.append("%s: File table version %r, resource %r" % (name, row["Version"], expected))
    versioned = {r["File"] for r in table(package, "File") if r["Version"]}
    for row in table(package, "MsiFileHash"):
        if row["File_"] in versioned:
            faults.append("versioned file %s has a hash row" % row["File_"])

    # Icons are named with the extension of their type (ICE50).
    icons = {r["Name"] for r in table(package, "Icon")}
    for name in icons:
        if os.path.splitext(name)[1].lower() not in (".ico", ".exe"):
            faults.append("icon %s has no .ico or .exe extension" % name)
    if properties.get("ARPPRODUCTICON") not in icons:
        faults.append("ARPPRODUCTICON names no icon")

    # No value is written empty.
    registry = table(package, "Registry")
    for row in registry:
        if row["Value"] == "" and row["Name"] not in ("", "+", "-", "*"):
            faults.append("empty registry value %s\\%s" % (row["Key"], row["Name"]))

    # A component with shortcuts in the per-user Start menu has a per-user key
    # path and nothing per-machine (ICE38, ICE43, ICE57).
    registry_by_id = {r["Registry"]: r for r in registry}
    components = {r["Component"]: r for r in table(package, "Component")}
    files_of = {r["Component_"] for r in table(package, "File")}
    for shortcut in table(package, "Shortcut"):
        component = components[shortcut["Component_"]]
        key = registry_by_id.get(component["KeyPath"])
        if key is None or key["Root"] != "1":
            faults.append("shortcut %s: key path %s is not an HKCU value"
                          % (shortcut["Shortcut"], component["KeyPath"]))
        per_machine = [r["Registry"] for r in registry
                       if r["Component_"] == component["Component"] and r["Root"] != "1"]
        if per_machine or component["Component"] in files_of:
            faults.append("shortcut component %s also holds per-machine data"
                          % component["Component"])

    # What the command line may set reaches the elevated part of the install.
    secure = properties.get("SecureCustomProperties", "").split(";")
    for name in ("INSTALLDIR", "USERSGROUP"):
        if name not in secure:
            faults.append("%s is not a secure property" % name)

    # Programs and Features: no Change, and the maker's links.
    if properties.get("ARPNOMODIFY") != "1":
        faults.append("ARPNOMODIFY is not set")
    for name in ("ARPHELPLINK", "ARPURLINFOABOUT", "ARPCONTACT"):
        if not properties.get(name):
            faults.append("%s is missing" % name)
    return faults


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: check_tables.py PACKAGE.msi FILES_FOLDER")
    faults = check(argv[1], argv[2])
    for fault in faults:
        print("FAULT: " + fault)
    if faults:
        sys.exit(1)
    print("The package's tables pass.")


if __name__ == "__main__":
    main(sys.argv)
