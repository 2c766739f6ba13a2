"""What the end-to-end tests see of a console's processes from outside: its descendants by parent
links in /proc, its web processes among them, and a process's environment."""
import os

WEB_PROCESS = "WebKitWebProces"  # the kernel's 15 characters of its name


def descendants(pid):
    """Every descendant of a process (not the process itself)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], list(children.get(pid, []))
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def web_processes(pid):
    """The web processes among a process's descendants."""
    found = []
    for current in descendants(pid):
        try:
            with open("/proc/%d/comm" % current) as comm:
                if comm.read().strip() == WEB_PROCESS:
                    found.append(current)
        except OSError:
            pass
    return found


def environment_of(pid):
    """A process's environment, or None once it is gone."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as environ:
            pairs = environ.read().decode(errors="replace").split("\0")
    except OSError:
        return None
    return dict(pair.split("=", 1) for pair in pairs if "=" in pair)
