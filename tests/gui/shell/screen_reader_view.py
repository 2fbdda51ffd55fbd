#!/usr/bin/env python3
"""What a screen reader finds in the running launcher, read through AT-SPI.

Run on the launcher's display and session bus (DISPLAY, DBUS_SESSION_BUS_ADDRESS)
with the live save folder as its argument, the live folder belonging to a slot
and one version installed. It opens each dialog by clicking where AT-SPI says
its button is, as a person would, checks what a reader would speak there, then
writes a save into the live folder as the game does and waits for the
"* Saving..." notice to be announced. Says each fault and exits 1 if any.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# Generous: the machine may be busy with other tests.
CEILING = 60

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text, flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, ceiling=CEILING):
    end = time.monotonic() + ceiling
    while True:
        pump()
        try:
            found = probe()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        if time.monotonic() > end:
            print("gave up waiting for " + what, flush=True)
            sys.exit(1)
        time.sleep(0.02)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def launcher():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "marrowick":
            return app
    return None


def windows():
    app = launcher()
    return [w for w in app if w is not None and showing(w)] if app else []


def window_named(name):
    return next((w for w in windows() if w.name == name), None)


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return [n for n in names if n]


def spoken(accessible):
    """What a reader calls a control. An editable chooser's name is its text
    (Qt's way on Linux, as GTK's), which may be empty: a reader calls it by
    the label it is labelled by."""
    if accessible.getRole() == pyatspi.ROLE_COMBO_BOX:
        return " ".join(labels_of(accessible))
    return accessible.name


NAMED_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST,
               pyatspi.ROLE_PUSH_BUTTON)
TOP_ROLES = (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)


def check_top_levels(when):
    for w in windows():
        if w.getRole() not in TOP_ROLES:
            fault("%s: the window %r has the role %s" % (when, w.name, w.getRoleName()))


def check_names(window, where):
    """Every text box, chooser, list and button that shows has something to speak."""
    seen = set()
    for a in descendants(window):
        if a.getRole() in NAMED_ROLES and showing(a):
            seen.add(a.getRoleName())
            if not spoken(a).strip():
                parent = a.parent
                fault("%s: a %s (in a %s named %r) has no name" %
                      (where, a.getRoleName(), parent.getRoleName(), parent.name))
    return seen


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=CEILING)


def click(accessible, window, title):
    """Clicks the middle of `accessible` in `window`, whose X window is titled `title`.

    Its place is taken from the window's corner: under a window manager the
    window's own place on the screen may be told before the manager moved it.
    """
    x, y, width, height = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    left, top, _, _ = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True, timeout=CEILING).stdout.split()
    if len(ids) != 1:
        fault("%d X windows are titled %r" % (len(ids), title))
        return
    xdotool("mousemove", "--sync", "--window", ids[0], str(x - left + width // 2),
            str(y - top + height // 2), "click", "1")


def button(window, name):
    return next((a for a in descendants(window)
                 if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name and showing(a)),
                None)


def main():
    live = sys.argv[1]
    announced = []

    def heard(event):
        try:
            source = event.source
            if not event.detail1 or source.getRole() != pyatspi.ROLE_ALERT:
                return
            texts = [source.name] + [a.name for a in descendants(source)]
            announced.append(texts)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")

    main_window = wait_for("the main window on the accessibility bus",
                           lambda: window_named("Marrowick"))
    if main_window.getRole() != pyatspi.ROLE_FRAME:
        fault("the main window has the role " + main_window.getRoleName())
    check_top_levels("at start")
    kinds = check_names(main_window, "the main window")
    for kind in ("combo box", "text", "push button"):
        if kind not in kinds:
            fault("the main window shows no %s to a reader" % kind)
    buttons = [a.name for a in descendants(main_window)
               if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(a)]
    twice = sorted({n for n in buttons if buttons.count(n) > 1})
    if twice:
        fault("the main window has buttons of the same name: %s" % twice)

    # Each dialog from its button, then closed with Escape.
    for name, expected in (("New save", ("text",)), ("Rename save", ("text",)),
                           ("Rename version", ("text",)), ("New version", ("text", "combo box")),
                           ("History", ("list",))):
        target = button(main_window, name)
        if target is None:
            fault("the main window has no button named %r" % name)
            continue
        before = {(w.name, w.getRole()) for w in windows()}
        click(target, main_window, "Marrowick")
        dialog = wait_for("the window %r opens" % name,
                          lambda: next((w for w in windows()
                                        if (w.name, w.getRole()) not in before), None))
        # Its controls come with it; a chooser filled later keeps its name.
        wait_for("the controls of %r" % name,
                 lambda: any(a.getRole() in NAMED_ROLES for a in descendants(dialog)))
        print("%s opens %r, a %s" % (name, dialog.name, dialog.getRoleName()), flush=True)
        check_top_levels("with %r open" % dialog.name)
        kinds = check_names(dialog, "the window %r" % dialog.name)
        for kind in expected:
            if kind not in kinds:
                fault("the window %r shows no %s to a reader" % (dialog.name, kind))
        xdotool("key", "Escape")
        wait_for("the window %r closes" % dialog.name,
                 lambda: all((w.name, w.getRole()) in before for w in windows()))

    # The game saves: the notice comes, and a reader is told what it says.
    # The notice lives 2.5 s: on a busy machine it may be gone before its
    # words are read back over the bus, so the game saves again, three times
    # at most, until one announcement is heard whole.
    def heard_notice():
        return any("* Saving..." in texts for texts in announced)

    path = os.path.join(live, "file0")
    for attempt in range(3):
        with open(path, "w") as f:
            f.write("a new save %d" % attempt)
        later = os.stat(path).st_mtime + 1
        os.utime(path, (later, later))
        end = time.monotonic() + CEILING / 3
        while not heard_notice() and time.monotonic() < end:
            pump()
            time.sleep(0.02)
        if heard_notice():
            break
    else:
        print("gave up waiting for the saving notice to be announced", flush=True)
        return 1
    check_top_levels("with the saving notice up")

    for f in faults:
        print("FAULT: " + f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
