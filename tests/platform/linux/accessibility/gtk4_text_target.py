#!/usr/bin/python3
"""A GTK 4 window with an entry and a text view for the insertion tests, driven over
stdin like gtk_text_target.py: one JSON command per line, one JSON answer per line with
the process id and the field's text and selection in UTF-16 units.
ops: focus, set (text), select (start, end), get, quit. fields: entry, textview.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def code_points(text, units):
    count = 0
    for index, char in enumerate(text):
        if count >= units:
            return index
        count += 2 if ord(char) > 0xFFFF else 1
    return len(text)


class Target:
    def __init__(self, loop):
        self.loop = loop
        self.window = Gtk.Window(title="quillvane-gtk4-target")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.window.set_child(box)
        self.fields = {"entry": Gtk.Entry(), "textview": Gtk.TextView()}
        self.fields["textview"].set_size_request(400, 100)
        for field in self.fields.values():
            box.append(field)
        self.window.connect("close-request", self.quit)
        self.window.present()
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.command)

    def quit(self, *args):
        self.loop.quit()
        return False

    def text(self, field):
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        return field.get_text()

    def selection(self, field):
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            bounds = buffer.get_selection_bounds()
            if bounds:
                return bounds[0].get_offset(), bounds[1].get_offset()
            caret = buffer.get_iter_at_mark(buffer.get_insert()).get_offset()
            return caret, caret
        bounds = field.get_selection_bounds()
        if bounds:
            return bounds
        return field.get_position(), field.get_position()

    def apply(self, op, field, command):
        if op == "focus":
            self.window.present()
            field.grab_focus()
            # A round trip, so the focus has moved before the answer goes out.
            self.window.get_display().sync()
        elif op == "set":
            if isinstance(field, Gtk.TextView):
                field.get_buffer().set_text(command["text"])
            else:
                field.set_text(command["text"])
        elif op == "select":
            text = self.text(field)
            start = code_points(text, command["start"])
            end = code_points(text, command["end"])
            if isinstance(field, Gtk.TextView):
                buffer = field.get_buffer()
                buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
            else:
                field.select_region(start, end)

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            return self.quit()
        command = json.loads(line)
        op = command["op"]
        if op == "quit":
            return self.quit()
        field = self.fields[command["field"]]
        self.apply(op, field, command)
        text = self.text(field)
        start, end = self.selection(field)
        answer = {"pid": os.getpid(), "text": text,
                  "start": utf16_length(text[:start]), "end": utf16_length(text[:end])}
        print(json.dumps(answer), flush=True)
        return True


loop = GLib.MainLoop()
Target(loop)
print(json.dumps({"ready": os.getpid()}), flush=True)
loop.run()
