#!/usr/bin/python3
"""The built application driven over the accessibility bus (AT-SPI) the way a person
uses it: buttons clicked where they are shown, text typed on the keyboard, Escape
pressed. The local HTTPS server plays the feedback service and the update feed.
Screenshots of each step are written for a person to look at.

Run under tools/with-test-services.sh with Debian's /usr/bin/python3:
    ui_e2e.py QUILLVANE_BINARY BUNDLE_DIR SERVER_SCRIPT SCREENSHOT_DIR INSTALL_PREFIX [unittest args]
INSTALL_PREFIX holds the application as `cmake --install` lays it out; each update case
works on a copy of it.
"""

import base64
import json
import os
import platform
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Atspi, Gdk  # noqa: E402

BINARY, BUNDLE, SERVER, SCREENSHOTS, PREFIX = sys.argv[1:6]
TEXTS = None


def text(key):
    return TEXTS[key]


def wait_for(condition, timeout=20.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return None


class Server:
    """tests/support/https_test_server.py, driven over its stdin and stdout."""

    def __init__(self):
        self.directory = tempfile.mkdtemp()
        self.process = subprocess.Popen(["/usr/bin/python3", SERVER, "--directory", self.directory],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        listening = json.loads(self.process.stdout.readline())
        self.port = listening["port"]
        self.ca = listening["ca"]
        self.requests = []
        self._taken = threading.Semaphore(0)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            event = json.loads(line)
            if event["event"] == "request":
                event["body"] = base64.b64decode(event["body"])
                self.requests.append(event)
            elif event["event"] == "ok":
                self._taken.release()

    def command(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        self._taken.acquire(timeout=10)

    def rule(self, **rule):
        self.command({"rule": rule})

    def requests_to(self, prefix):
        return [request for request in self.requests if request["path"].startswith(prefix)]

    @property
    def origin(self):
        return "https://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)
        shutil.rmtree(self.directory, ignore_errors=True)


class App:
    """The application started with folders of its own, found on the bus. bundle, when
    given, replaces the installed Info.json folder."""

    def __init__(self, bundle, binary=None):
        # Folders of its own, so no other copy of the application hears of it.
        self.home = tempfile.mkdtemp()
        folders = {name: os.path.join(self.home, name) for name in ("runtime", "config", "cache", "data")}
        for folder in folders.values():
            os.makedirs(folder, mode=0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=folders["runtime"], XDG_CONFIG_HOME=folders["config"],
                           XDG_CACHE_HOME=folders["cache"], XDG_DATA_HOME=folders["data"])
        environment.pop("QUILLVANE_BUNDLE_DIR", None)
        if bundle:
            environment["QUILLVANE_BUNDLE_DIR"] = bundle
        self.process = subprocess.Popen([binary or BINARY], env=environment)
        self.node = wait_for(self._find, 30)
        if not self.node:
            raise AssertionError("the application did not appear on the accessibility bus")

    def rediscover(self, condition, timeout):
        """After the process started another program in its place: its new node, once
        condition holds on it."""
        def found():
            self.node = self._find()
            return self.node and condition()
        return wait_for(found, timeout, interval=0.5)

    def _find(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            try:
                application = desktop.get_child_at_index(index)
                if application and application.get_process_id() == self.process.pid \
                        and application.get_child_count() > 0:
                    return application
            except gi.repository.GLib.Error:
                continue  # an application that has just gone away
        return None

    def find(self, role, name=None, showing=True, within=None):
        """The first node of the role (and name), searched afresh each time."""
        self.node.clear_cache()
        return self._search(within or self.node, role, name, showing)

    def _search(self, node, role, name, showing):
        try:
            states = node.get_state_set()
            if node.get_role_name() == role and (name is None or node.get_name() == name) \
                    and (not showing or states.contains(Atspi.StateType.SHOWING)):
                return node
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                found = child and self._search(child, role, name, showing)
                if found:
                    return found
        except gi.repository.GLib.Error:
            return None
        return None

    def wait(self, role, name=None, timeout=20, within=None):
        return wait_for(lambda: self.find(role, name, within=within), timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)
        shutil.rmtree(self.home, ignore_errors=True)


def click(node):
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(extents.x + extents.width // 2, extents.y + extents.height // 2, "b1c")
    time.sleep(0.3)


def type_into(node, value):
    click(node)
    Atspi.generate_keyboard_event(0, value, Atspi.KeySynthType.STRING)
    wait_for(lambda: value in (node.get_text(0, -1) or ""), 10)


def press_escape():
    Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)
    time.sleep(0.3)


def is_enabled(node):
    return node.get_state_set().contains(Atspi.StateType.ENABLED)


def screenshot(name):
    os.makedirs(SCREENSHOTS, exist_ok=True)
    time.sleep(0.4)
    window = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, 1200, 800)
    pixbuf.savev(os.path.join(SCREENSHOTS, name + ".png"), "png", [], [])


def write_endpoints(folder, server, extra_info=None):
    """Points the application of this bundle folder at the server, trusting its CA."""
    path = os.path.join(folder, "Info.json")
    with open(path, encoding="utf-8") as file:
        info = json.load(file)
    info.update(extra_info or {})
    with open(path, "w", encoding="utf-8") as file:
        json.dump(info, file)
    shutil.copy(server.ca, os.path.join(folder, "ca.pem"))
    with open(os.path.join(folder, "TestEndpoints.json"), "w", encoding="utf-8") as file:
        json.dump({"usage": server.origin, "crash": server.origin, "feedback": server.origin,
                   "certificateAuthority": "ca.pem"}, file)


def make_bundle(server):
    folder = tempfile.mkdtemp()
    shutil.copy(os.path.join(BUNDLE, "Info.json"), folder)
    write_endpoints(folder, server)
    return folder


class FeedbackFormTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.bundle = make_bundle(self.server)
        self.app = App(self.bundle)

    def tearDown(self):
        self.app.stop()
        self.server.stop()
        shutil.rmtree(self.bundle, ignore_errors=True)

    def sheet_is_open(self):
        return self.app.find("dialog", text("feedback.heading")) is not None

    def test_a_person_sends_feedback(self):
        app = self.app
        click(app.wait("push button", text("shell.send_feedback")))
        sheet = app.wait("dialog", text("feedback.heading"))
        self.assertTrue(sheet, "the sheet did not open")

        def find(role, name=None):
            return app.find(role, name, within=sheet)

        def wait(role, name=None):
            return app.wait(role, name, within=sheet)

        def send():
            click(find("push button", text("feedback.heading")))

        def typed():
            return (find("text", text("feedback.description")).get_text(0, -1),
                    find("text", text("feedback.email_optional")).get_text(0, -1))

        # Qt 6.4 tells the bus nothing of a disabled control, so what counts is that a
        # press of the disabled button does nothing.
        type_into(wait("text", text("feedback.description")), "  ")
        send()
        time.sleep(1)
        self.assertEqual(self.server.requests_to("/app/feedback"), [], "a blank description was sent")
        self.assertIsNone(find("label", text("feedback.error_description")))

        description = "The window is too wide on my laptop."
        type_into(find("text", text("feedback.description")), description)
        type_into(find("text", text("feedback.email_optional")), "ann@example")
        screenshot("feedback-form")
        send()
        self.assertTrue(wait("label", text("feedback.error_email")), "no error for a bad address")
        self.assertEqual(self.server.requests_to("/app/feedback"), [])
        self.assertEqual(typed()[1], "ann@example")
        screenshot("feedback-error")

        type_into(find("text", text("feedback.email_optional")), ".org")
        kept = typed()
        self.assertIn(description, kept[0])
        self.assertEqual(kept[1], "ann@example.org")
        self.server.rule(path="/app/feedback", action="status", status=429, body='{"detail": "slow down"}', times=1)
        send()
        self.assertTrue(wait("label", text("feedback.error_rate")), "429 showed no text")
        self.assertIsNone(find("label", text("feedback.error_email")), "errors stacked")
        self.assertEqual(typed(), kept, "a refusal lost typed text")

        # A connection dropped without an answer may or may not have delivered it.
        self.server.rule(path="/app/feedback", action="drop")
        send()
        self.assertTrue(wait("label", text("feedback.error_uncertain")), "a dropped connection was not uncertain")
        self.assertEqual(typed(), kept, "a dropped connection lost typed text")
        self.server.command({"clear": True})

        self.server.rule(path="/app/feedback", action="stall", times=1)
        sent_before_stall = len(self.server.requests_to("/app/feedback"))
        send()
        self.assertTrue(wait("push button", text("feedback.sending")), "the button does not say it is sending")
        self.assertIsNone(find("label", text("feedback.error_uncertain")), "the last error stayed while sending")
        screenshot("feedback-sending")
        press_escape()
        click(find("push button", text("longform.cancel")))
        self.assertTrue(self.sheet_is_open(), "Escape or Cancel closed the sheet while sending")
        self.server.command({"release": True})
        self.assertTrue(wait("label", text("feedback.error_uncertain")), "a 200 answer was not uncertain")
        self.assertEqual(typed(), kept)
        self.assertEqual(len(self.server.requests_to("/app/feedback")), sent_before_stall + 1)

        self.server.rule(path="/app/feedback", action="status", status=201, body='{"success": true}')
        send()
        self.assertTrue(wait("label", text("feedback.success_title")), "no confirmation")
        screenshot("feedback-confirmation")
        record = json.loads(self.server.requests_to("/app/feedback")[-1]["body"])
        self.assertEqual(record["feedback_type"], "GENERAL")
        self.assertEqual(record["description"], description)
        self.assertEqual(record["user_email"], "ann@example.org")
        self.assertEqual(record["os_platform"], "Linux")
        self.assertEqual(record["app_name"], "Quillvane")
        self.assertNotIn("user_name", record)

        click(find("push button", text("feedback.done")))
        self.assertTrue(wait_for(lambda: not self.sheet_is_open(), 10), "Done did not close the sheet")
        click(app.wait("push button", text("shell.send_feedback")))
        self.assertTrue(app.wait("dialog", text("feedback.heading")))
        self.assertEqual(app.find("text", text("feedback.description")).get_text(0, -1), "")


class Release:
    """A signed feed offering one build, and its archive: the installed binaries under a
    new version line, as the makers would publish it."""

    def __init__(self, server, prefix, version, build):
        self.server = server
        self.folder = tempfile.mkdtemp()
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key], check=True)
        der = subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout
        # The DER form of an Ed25519 public key ends with its 32 raw bytes.
        self.public_key = base64.b64encode(der[-32:]).decode()
        self.archive = os.path.join(self.folder, "quillvane.tar.xz")
        with open(os.path.join(prefix, "share/quillvane/Info.json"), encoding="utf-8") as file:
            info = json.load(file)
        info.update(CFBundleShortVersionString=version, CFBundleVersion=build)
        info_path = os.path.join(self.folder, "Info.json")
        with open(info_path, "w", encoding="utf-8") as file:
            json.dump(info, file)
        with tarfile.open(self.archive, "w:xz") as archive:
            archive.add(os.path.join(prefix, "bin/quillvane"), "bin/quillvane")
            archive.add(info_path, "share/quillvane/Info.json")
        self.version, self.build = version, build

    def sign(self, path):
        return subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", self.key, "-rawin", "-in", path],
                              check=True, capture_output=True).stdout

    def serve(self, offered=None, feed_signature=None, archive_signature=None):
        """Serves the feed (offering `offered` as version and build, else this release)
        with its signature, and the archive; either signature may be replaced."""
        version, build = offered or (self.version, self.build)
        with open(self.archive, "rb") as file:
            length = len(file.read())
        item = {"version": version, "build": build, "architecture": platform.machine(),
                "url": self.server.origin + "/downloads/quillvane.tar.xz", "length": length,
                "signature": base64.b64encode(archive_signature or self.sign(self.archive)).decode(),
                "notes": "Faster start.\n<b>Not markup.</b>"}
        feed = os.path.join(self.folder, "feed.json")
        with open(feed, "w", encoding="utf-8") as file:
            json.dump({"sequence": 1, "items": [item]}, file)
        signature = os.path.join(self.folder, "feed.json.sig")
        with open(signature, "wb") as file:
            file.write(feed_signature or self.sign(feed))
        self.server.command({"clear": True})
        # Rules match by prefix, newest first: the signature's rule goes after the feed's.
        self.server.rule(path="/linux/feed.json", file=feed)
        self.server.rule(path="/linux/feed.json.sig", file=signature)
        self.server.rule(path="/downloads/", file=self.archive)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def snapshot(root):
    """Every file and folder under root with its mode and bytes."""
    tree = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            content = b""
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as file:
                    content = file.read()
            tree[os.path.relpath(path, root)] = (status.st_mode, content)
    return tree


class UpdateTest(unittest.TestCase):
    """The application installed in a prefix of its own, updating itself from the local
    server into a newer build of the same binaries."""

    def setUp(self):
        self.server = Server()
        self.prefix = tempfile.mkdtemp()
        shutil.copytree(PREFIX, self.prefix, symlinks=True, dirs_exist_ok=True)
        # The new build's Info.json is the one installed before the test turns updates on:
        # a build that does not update itself still removes what its install replaced.
        self.release = Release(self.server, self.prefix, "0.2.0", "2")
        bundle = os.path.join(self.prefix, "share/quillvane")
        write_endpoints(bundle, self.server, {
            "QuillvaneUpdatesEnabled": "YES",
            "QuillvaneUpdateFeedURL": self.server.origin + "/linux/feed.json",
            "QuillvaneUpdatePublicKey": self.release.public_key})
        # A model the user placed in the install folder is none of the update's business.
        os.makedirs(os.path.join(bundle, "Models"))
        with open(os.path.join(bundle, "Models/ggml-base.bin"), "wb") as file:
            file.write(b"a model the user placed here")
        self.app = App(None, os.path.join(self.prefix, "bin/quillvane"))

    def tearDown(self):
        self.app.stop()
        self.server.stop()
        self.release.remove()
        shutil.rmtree(self.prefix, ignore_errors=True)

    def check(self):
        button = self.app.wait("push button", text("updates.check"))
        self.assertTrue(wait_for(lambda: is_enabled(self.app.find("push button", text("updates.check")))))
        click(button)

    def update_window_says(self, key):
        return self.app.wait("label", text(key), timeout=30)

    def test_refused_updates_leave_the_install_untouched(self):
        before = snapshot(self.prefix)
        cases = [
            ("feed signature", dict(feed_signature=bytes(64)), "updates.error_title", "updates.error_feed_signature"),
            ("archive signature", dict(archive_signature=bytes(64)), "updates.error_title",
             "updates.error_archive_signature"),
            ("version the archive does not carry", dict(offered=("0.3.0", "3")), "updates.error_title",
             "updates.error_archive_version"),
            ("older version", dict(offered=("0.0.9", "9")), "updates.up_to_date_title", None),
        ]
        for name, serving, title, detail in cases:
            with self.subTest(name):
                self.release.serve(**serving)
                self.check()
                settled = wait_for(lambda: self.app.find("label", text("updates.found_title"))
                                   or self.app.find("label", text(title)), 30)
                self.assertTrue(settled, name)
                if settled.get_name() == text("updates.found_title"):
                    click(self.app.find("push button", text("updates.install")))
                self.assertTrue(self.update_window_says(title), name)
                if detail:
                    self.assertTrue(self.app.wait("label", text(detail)), name)
                if name == "archive signature":
                    screenshot("update-error")
                click(self.app.find("push button", text("updates.ok")))
                self.assertTrue(wait_for(lambda: self.app.find("label", text(title)) is None, 10))
                self.assertEqual(snapshot(self.prefix), before, name)

    def test_an_update_waits_for_an_open_sheet_then_installs_and_relaunches(self):
        app = self.app
        self.release.serve()
        self.assertTrue(app.wait("label", text("shell.version_format").replace("%1", "0.1.0")))
        self.check()
        self.assertTrue(self.update_window_says("updates.found_title"), "no update found")
        self.assertTrue(app.find("label", text("updates.found_detail").replace("%1", "0.2.0").replace("%2", "0.1.0")))
        screenshot("update-found")
        click(app.find("push button", text("updates.install")))
        self.assertTrue(self.update_window_says("updates.ready_title"), "the update was not made ready")

        # Work begun during the download postpones the relaunch.
        click(app.find("push button", text("shell.send_feedback")))
        sheet = app.wait("dialog", text("feedback.heading"))
        self.assertTrue(sheet)
        click(app.find("push button", text("updates.install_relaunch")))
        self.assertTrue(app.wait("label", text("updates.resolve_work")), "no alert over an open sheet")
        screenshot("update-alert")
        click(app.find("push button", text("updates.ok")))
        self.assertEqual(app.process.poll(), None)
        self.assertFalse(os.path.exists(os.path.join(self.prefix, ".quillvane-update")))
        with open(os.path.join(self.prefix, "share/quillvane/Info.json"), encoding="utf-8") as file:
            self.assertEqual(json.load(file)["CFBundleShortVersionString"], "0.1.0")

        click(app.find("push button", text("longform.cancel"), within=sheet))
        self.assertTrue(wait_for(lambda: app.find("dialog", text("feedback.heading")) is None, 10))
        downloads = len(self.server.requests_to("/downloads/"))
        self.check()
        self.assertTrue(app.rediscover(lambda: app.find("label", text("shell.version_format").replace("%1", "0.2.0")),
                                       60), "the new version did not start")
        self.assertEqual(len(self.server.requests_to("/downloads/")), downloads, "downloaded twice")
        with open(os.path.join(self.prefix, "bin/quillvane"), "rb") as installed, \
                open(os.path.join(PREFIX, "bin/quillvane"), "rb") as original:
            self.assertEqual(installed.read(), original.read())
        with open(os.path.join(self.prefix, "share/quillvane/Models/ggml-base.bin"), "rb") as file:
            self.assertEqual(file.read(), b"a model the user placed here")
        # The new version removes what it replaced once it runs.
        self.assertTrue(wait_for(lambda: not os.path.exists(os.path.join(self.prefix, ".quillvane-update")), 20))
        screenshot("update-relaunched")


if __name__ == "__main__":
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../resources/localization/en.json"),
              encoding="utf-8") as texts:
        TEXTS = json.load(texts)
    if not os.environ.get("QUILLVANE_TEST_SERVICES"):
        print("needs the desktop services of tools/with-test-services.sh; skipped")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:])
