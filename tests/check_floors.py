#!/usr/bin/python3
"""Fails when a file of the program includes a header of a higher floor.

The folders stand in floors, lowest first; a file may include headers of its own floor and of
the floors below it. A folder inside another stands in a floor of its own (ui/widgets below
ui/editor and ui/options, those below the rest of ui/): a file belongs to the deepest folder
listed. Sub-floors sharing a floor (ui/editor, ui/options) do not include each other: neither
stands on the other. Tests and benchmarks may include anything.

With --self-check it runs its own table of includes instead of reading a tree.
"""

import pathlib
import re
import sys

FLOORS = [
    ["platform", "usbtree"],
    ["core"],
    ["model", "engine", "tools"],
    ["loader"],
    ["download"],
    ["ui/widgets"],
    ["ui/editor", "ui/options"],
    ["ui"],
    ["app"],
]
FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+/[^"/]*)"', re.MULTILINE)


def folder_of(path):
    """The deepest listed folder holding `path`, or None outside them all."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in FLOOR_OF:
            return folder
        parts.pop()
    return None


def against_floors(source, included):
    """True when the file `source` may not include the header `included` (both from the root)."""
    mine, theirs = folder_of(source), folder_of(included)
    if mine is None or theirs is None:
        return False
    if FLOOR_OF[theirs] > FLOOR_OF[mine]:
        return True
    sub_floor = "/" in mine or "/" in theirs
    return FLOOR_OF[theirs] == FLOOR_OF[mine] and mine != theirs and sub_floor


def offences(root):
    tops = sorted({folder.split("/")[0] for folder in FLOOR_OF})
    for top in tops:
        for source in sorted((root / top).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".c"):
                continue
            relative = source.relative_to(root).as_posix()
            for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                if against_floors(relative, included):
                    yield f"{relative} includes {included}, from a floor it does not stand on"


# (including file, included header, against the floors)
SELF_CHECK = [
    ("ui/MainWindow.cpp", "ui/options/AppOptions.h", False),
    ("ui/FlashBasicWidget.h", "ui/widgets/FlashTab.h", False),
    ("ui/editor/FormWidget.cpp", "ui/widgets/FileBrowserWidget.h", False),
    ("ui/options/AppOptions.cpp", "ui/widgets/FileBrowserDelegate.h", False),
    ("ui/widgets/FlashTab.h", "loader/FileManager2.h", False),
    ("ui/widgets/FlashTab.cpp", "ui/editor/FlashGroupsDialog.h", True),
    ("ui/widgets/FileBrowserDelegate.cpp", "ui/options/AppOptions.h", True),
    ("ui/widgets/PlainText.cpp", "ui/MainWindow.h", True),
    ("ui/editor/FlashEditorWidget.h", "ui/FlashBasicWidget.h", True),
    ("ui/options/DialogBackup.cpp", "ui/QPhoneWidget.h", True),
    ("ui/editor/FormWidget.cpp", "ui/options/AppOptions.h", True),
    ("ui/options/AppOptions.cpp", "ui/editor/FormWidget.h", True),
    ("ui/editor/FormWidget.cpp", "ui/editor/FormFieldReader.h", False),
    ("ui/MainWindow.cpp", "app/Application.h", True),
    ("download/DownloadItem.cpp", "ui/widgets/PlainText.h", True),
    ("core/FMConst.cpp", "engine/FlashManager.h", True),
    ("engine/FlashManager.cpp", "model/FlashCommand.h", False),
    ("app/main.cpp", "ui/MainWindow.h", False),
]


def self_check():
    wrong = [row for row in SELF_CHECK if against_floors(row[0], row[1]) != row[2]]
    for source, included, forbidden in wrong:
        verdict = "forbidden" if forbidden else "allowed"
        print(f"self-check: {source} including {included} should be {verdict}")
    print(f"self-check: {len(SELF_CHECK) - len(wrong)} of {len(SELF_CHECK)} rows judged right")
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-check"]:
        return self_check()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(offences(root))
    for line in found:
        print(line)
    floors = " -> ".join(", ".join(folders) for folders in FLOORS)
    print(f"{len(found)} include(s) against the floors {floors}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
