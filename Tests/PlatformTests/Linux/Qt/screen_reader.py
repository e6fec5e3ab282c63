#!/usr/bin/python3
"""Uses the applications on the AT-SPI bus as a screen reader does.

  screen_reader.py listen [<name> <action>]
                                 prints "ready", then one line per control that takes the focus:
                                 role<TAB>name<TAB>states<TAB>actions, until it is ended; runs
                                 the action of that name of the first focused element so named
                                 (a menu's items are found only so: the menu is no window's child)
  screen_reader.py tree <name> [<element> <action> [<times>]]
                                 waits for an element named <name>, then prints every element:
                                 role<TAB>name<TAB>description<TAB>states<TAB>actions<TAB>text,
                                 each action with its key binding, if any ("press=Ctrl+T"); then
                                 runs the action of <element> as "do" does
  screen_reader.py events         prints "ready", then one line per event a screen reader reacts to
                                 (focus, state and property changes, children added or removed,
                                 selection, text, window activation): type<TAB>detail1<TAB>role
                                 <TAB>name of its source<TAB>its words, when it carries words (a
                                 new name or description), until it is ended; a focus gained ends
                                 in <TAB>what its source stands in, nearest first, up to its
                                 application: role:name joined by " < "
  screen_reader.py do <name> <action> [<times>]
                                 runs the action of that name of the first element so named,
                                 <times> times in a row (once by default), as fast as it can

Exits 3 when the bus cannot be reached, 4 when no such element or action shows up in time."""
import sys
import time

try:
    import pyatspi
except ImportError:
    print("pyatspi is not installed", file=sys.stderr)
    sys.exit(3)

STATES = [
    ("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED),
    ("enabled", pyatspi.STATE_ENABLED), ("sensitive", pyatspi.STATE_SENSITIVE),
    ("visible", pyatspi.STATE_VISIBLE), ("showing", pyatspi.STATE_SHOWING),
    ("checked", pyatspi.STATE_CHECKED), ("selectable", pyatspi.STATE_SELECTABLE),
    ("selected", pyatspi.STATE_SELECTED), ("editable", pyatspi.STATE_EDITABLE),
]


def states(node):
    held = node.getState()
    return ",".join(word for word, state in STATES if held.contains(state))


def actions(node):
    try:
        action = node.queryAction()
        # An action with a key binding shows it: press=Ctrl+T.
        return ",".join(action.getName(i) + ("=" + action.getKeyBinding(i) if action.getKeyBinding(i) else "")
                        for i in range(action.nActions))
    except Exception:
        return ""


def elements(node, depth=0):
    """Every element below node, depth first."""
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            yield from elements(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass


def line(node):
    text = ""
    try:
        words = node.queryText()
        text = words.getText(0, words.characterCount)
    except Exception:
        pass
    return "\t".join([node.getRoleName(), node.name or "", node.description or "", states(node),
                      actions(node), text])


def desktop():
    deadline = time.monotonic() + 20
    while True:
        try:
            return pyatspi.Registry.getDesktop(0)
        except Exception as error:
            if time.monotonic() > deadline:
                print(f"the AT-SPI bus cannot be reached: {error}", file=sys.stderr)
                sys.exit(3)
            time.sleep(0.2)


def find(name):
    """The first element named so, waiting up to 20 seconds for it to show."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        top = desktop()
        for i in range(top.childCount):
            for node in elements(top.getChildAtIndex(i)):
                try:
                    if node.name == name:
                        return node
                except Exception:
                    pass
        time.sleep(0.2)
    return None


def listen(press):
    def heard(event):
        if event.detail1 != 1:
            return
        node = event.source
        print(f"{node.getRoleName()}\t{node.name or ''}\t{states(node)}\t{actions(node)}",
              flush=True)
        if press and node.name == press[0]:
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if press[1] in names:
                action.doAction(names.index(press[1]))
            press.clear()

    desktop()
    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused")
    print("ready", flush=True)
    pyatspi.Registry.start()


EVENTS = ["object:state-changed", "object:property-change:accessible-name",
          "object:property-change:accessible-description", "object:children-changed",
          "object:selection-changed", "object:text-changed", "object:value-changed",
          "window:activate", "window:deactivate"]


def ancestors(node):
    """role:name of each element node stands in, nearest first, as a reader walks them."""
    found = []
    try:
        parent = node.parent
        while parent is not None and len(found) < 40:
            found.append(f"{parent.getRoleName()}:{parent.name or ''}")
            if parent.getRole() == pyatspi.ROLE_APPLICATION:
                break
            parent = parent.parent
    except Exception:
        pass
    return found


def events():
    def heard(event):
        try:
            role, name = event.source.getRoleName(), event.source.name or ""
        except Exception:
            role, name = "", ""
        words = event.any_data if isinstance(event.any_data, str) else ""
        fields = [event.type, str(event.detail1), role, name, words]
        if event.type == "object:state-changed:focused" and event.detail1 == 1:
            fields.append(" < ".join(ancestors(event.source)))
        print("\t".join(fields), flush=True)

    desktop()
    for kind in EVENTS:
        pyatspi.Registry.registerEventListener(heard, kind)
    print("ready", flush=True)
    pyatspi.Registry.start()


def do(arguments):
    """Runs the action arguments[1] of the element named arguments[0], arguments[2] times."""
    node = find(arguments[0])
    if node is None:
        return 4
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    print(",".join(names), flush=True)
    if arguments[1] not in names:
        return 4
    times = int(arguments[2]) if len(arguments) > 2 else 1
    done = [action.doAction(names.index(arguments[1])) for _ in range(times)]
    return 0 if all(done) else 5


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "listen":
        listen(sys.argv[2:4])
        return 0
    if mode == "events":
        events()
        return 0
    if mode == "tree":
        if find(sys.argv[2]) is None:
            return 4
        top = desktop()
        for i in range(top.childCount):
            for node in elements(top.getChildAtIndex(i)):
                try:
                    print(line(node), flush=True)
                except Exception:
                    pass
        return do(sys.argv[3:]) if len(sys.argv) > 3 else 0
    if mode == "do":
        return do(sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


sys.exit(main())
