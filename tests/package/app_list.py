#!/usr/bin/python3
# Finds the installed program the way a desktop's application list does: by its desktop
# entry's id in the XDG data folders, with its icon from the icon theme, and starts it
# from there. Prints the facts one per line for the caller to check.
#   app_list.py <desktop id> [launch]
import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

desktop_id = sys.argv[1]
info = Gio.DesktopAppInfo.new(desktop_id)
if info is None:
    print(f"no desktop entry {desktop_id}")
    sys.exit(1)
print(f"file {info.get_filename()}")
print(f"name {info.get_name()}")
print(f"shown {info.should_show()}")
print(f"executable {info.get_executable()}")
icon = info.get_icon()
print(f"icon {icon.to_string() if icon else ''}")

Gtk.init()
theme = Gtk.IconTheme.get_for_display(Gdk.Display.get_default())
for size, scale in ((32, 1), (128, 1), (128, 2)):
    paintable = theme.lookup_icon(icon.to_string(), None, size, scale, Gtk.TextDirection.NONE, 0)
    found = paintable.get_file()
    print(f"icon {size}@{scale} {found.get_path() if found else ''}")

if len(sys.argv) > 2 and sys.argv[2] == "launch":
    print(f"launched {info.launch([], None)}")
