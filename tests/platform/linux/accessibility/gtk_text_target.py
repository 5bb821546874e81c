#!/usr/bin/python3
"""A GTK 3 window of text fields for the insertion tests, driven over stdin.

Each line on stdin is a JSON command {"op": ..., "field": ...}; each answer is one JSON
line with the process id and the field's text and selection in UTF-16 units, as the
tests count them (GTK itself counts code points).
ops: focus, set (text), select (start, end), get, quit.
fields: entry, textview, password, readonly, maxlength, ignoring.
"""
import json
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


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
    def __init__(self):
        self.window = Gtk.Window(title="quillvane-gtk-target")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.window.add(box)
        self.fields = {
            "entry": Gtk.Entry(),
            "textview": Gtk.TextView(),
            "password": Gtk.Entry(visibility=False, input_purpose=Gtk.InputPurpose.PASSWORD),
            "readonly": Gtk.Entry(editable=False, text="read only"),
            "maxlength": Gtk.Entry(max_length=12),
            "ignoring": Gtk.Entry(),
        }
        for field in self.fields.values():
            box.add(field)
        self.setting = False
        ignoring = self.fields["ignoring"]
        ignoring.connect("insert-text", self.only_keys, "insert-text")
        ignoring.connect("delete-text", self.only_keys, "delete-text")
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, self.command)

    def only_keys(self, field, *args):
        # Accepts what the keyboard types and what the tests set, nothing else: a
        # field whose accessible writes have no effect.
        signal = args[-1]
        event = Gtk.get_current_event()
        typed = event is not None and event.type == Gdk.EventType.KEY_PRESS
        if not typed and not self.setting:
            field.stop_emission_by_name(signal)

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
            # Without a window manager, ask the X server for the focus directly.
            self.window.get_window().focus(Gdk.CURRENT_TIME)
            # A round trip, so the focus has moved before the answer goes out.
            self.window.get_display().sync()
        elif op == "set":
            self.setting = True
            if isinstance(field, Gtk.TextView):
                field.get_buffer().set_text(command["text"])
            else:
                field.set_text(command["text"])
            self.setting = False
        elif op == "select":
            text = self.text(field)
            start = code_points(text, command["start"])
            end = code_points(text, command["end"])
            if isinstance(field, Gtk.TextView):
                buffer = field.get_buffer()
                buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
            else:
                field.select_region(start, end)

    def command(self, source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        command = json.loads(line)
        op = command["op"]
        if op == "quit":
            Gtk.main_quit()
            return False
        field = self.fields[command["field"]]
        self.apply(op, field, command)
        text = self.text(field)
        start, end = self.selection(field)
        answer = {"pid": os.getpid(), "text": text,
                  "start": utf16_length(text[:start]), "end": utf16_length(text[:end])}
        print(json.dumps(answer), flush=True)
        return True


Target()
print(json.dumps({"ready": os.getpid()}), flush=True)
Gtk.main()
