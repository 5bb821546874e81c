#!/usr/bin/python3
"""A GTK 3 window filling the screen's work area for the capsule test: an entry at the
top and, under the rest, one large button that counts its clicks, so whatever lies under
the capsule is that button. Driven over stdin, one command a line:
"focus" gives the entry the keyboard focus, "get" reads; each answer is one JSON line
{"pid", "text", "clicks"}. A first line {"ready": pid} says the window is mapped.
"""
import json
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


class Underlay:
    def __init__(self):
        self.clicks = 0
        self.window = Gtk.Window(title="quillvane-capsule-underlay")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.entry = Gtk.Entry()
        self.button = Gtk.Button(label="under the capsule")
        self.button.connect("clicked", self.clicked)
        # A click under the capsule must leave the entry its focus, as a click on the
        # capsule itself must.
        self.button.set_focus_on_click(False)
        box.pack_start(self.entry, False, False, 0)
        box.pack_start(self.button, True, True, 0)
        self.window.add(box)
        workarea = Gdk.Display.get_default().get_primary_monitor().get_workarea()
        self.window.move(workarea.x, workarea.y)
        self.window.set_default_size(workarea.width, workarea.height)
        self.window.maximize()
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, self.command)

    def clicked(self, button):
        self.clicks += 1

    def command(self, source, condition):
        line = sys.stdin.readline().strip()
        if not line or line == "quit":
            Gtk.main_quit()
            return False
        if line == "focus":
            self.window.present()
            self.entry.grab_focus()
            # Without a window manager, ask the X server for the focus directly.
            self.window.get_window().focus(Gdk.CURRENT_TIME)
            self.window.get_display().sync()
        answer = {"pid": os.getpid(), "text": self.entry.get_text(), "clicks": self.clicks}
        print(json.dumps(answer), flush=True)
        return True


Underlay()
print(json.dumps({"ready": os.getpid()}), flush=True)
Gtk.main()
