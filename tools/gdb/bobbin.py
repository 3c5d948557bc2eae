# bobbin.py -- gdb commands that show every kernel thread of a stopped run.
#
# gdb knows only the host thread, which is whichever kernel thread holds the
# processor. This extension reads the kernel's own data: the registry of
# live threads, the ready list, the wait queue of every semaphore (tagged with
# the lock or alarm it serves), lock and condition variable, what each thread
# inside a lock, a condition or the alarm awaits (whatever they are built on),
# the destroy slot; and it backtraces a suspended thread from the frame SWITCH
# left at its stackTop.
#
#   (gdb) source tools/gdb/bobbin.py
#   (gdb) kthreads                  every kernel thread and what it waits on
#   (gdb) kbt 3                     backtrace of thread #3 (or: kbt third)
#   (gdb) kbt all full              every thread's, with bt's own options
#
# A thread shows as its label when its program gave it one ("student 3"),
# else as its name, followed by what it runs ("CallFuncs(3)") where other
# threads share that name; an object shows as its label, else its name.
#
# A backtrace of a suspended thread loads its saved registers into the host
# thread for the length of one "bt" and puts the real ones back, so it needs
# a live process, stopped.

import gdb

STATUS = {0: "JUST_CREATED", 1: "RUNNING", 2: "READY", 3: "BLOCKED"}


def value(expression):
    return gdb.parse_and_eval(expression)


def address(pointer):
    return int(pointer.cast(gdb.lookup_type("unsigned long")))


def registry(head):
    """The objects of one registry, from its head down the links."""
    try:
        node = value(head)
    except gdb.error:
        # A program that makes no object of a kind may lose that kind's
        # registry when it is linked: then there is none to list.
        return
    if node.is_optimized_out:
        return
    while address(node) != 0:
        yield node
        node = node["registry"]["next"]


def list_items(kernel_list):
    """(item, key) of each element of a bobbin::List, front first."""
    element = kernel_list["first"]
    while address(element) != 0:
        yield element["item"], int(element["key"])
        element = element["next"]


def name_of(thread):
    return thread["name"].string()


def label_of(thing):
    """A thread's or object's display label, or None."""
    text = thing["label"]
    return text.string() if address(text) != 0 else None


def shown_name(thing):
    """An object's label, else its debug name."""
    return label_of(thing) or thing["name"].string()


def entry_of(thread):
    """What the thread was forked to run: "CallFuncs(3)", or None."""
    code = address(thread["entry"])
    if code == 0:
        return None
    try:
        name = gdb.block_for_pc(code).function.name
    except (AttributeError, RuntimeError):
        name = gdb.execute("info symbol %d" % code, to_string=True).split(" in section")[0]
    name = name.replace("(anonymous namespace)::", "").split("(")[0].split("::")[-1]
    return "%s(%d)" % (name.strip(), int(thread["entryArg"]))


# The names more than one live thread has, set by Kernel() for who().
shared_names = set()


def who(thread):
    """How a thread is shown: its label, or its name and, where threads
    share that name, what it runs."""
    text = label_of(thread)
    if text:
        return text
    name = name_of(thread)
    entry = entry_of(thread) if name in shared_names else None
    return "%s: %s" % (name, entry) if entry else name


def label(thread):
    return '#%d %s' % (int(thread["number"]), who(thread))


class Kernel:
    """What every live thread waits on, read from the kernel's own lists."""

    def __init__(self):
        self.threads = sorted(registry("bobbin::liveThreads"),
                              key=lambda t: int(t["number"]))
        names = [name_of(t) for t in self.threads]
        shared_names.clear()
        shared_names.update(n for n in names if names.count(n) > 1)
        self.current = address(value("bobbin::currentThread"))
        self.doomed = address(value("bobbin::threadToBeDestroyed"))
        self.where = {}
        self.kinds = {field.name.split("::")[-1]: field.enumval
                      for field in gdb.lookup_type("bobbin::ObjectKind").fields()}
        self._ready()
        self._semaphores()
        self._locks()
        self._conditions()
        self._awaiting()

    def _note(self, thread_pointer, text):
        # A thread in two queues is a kernel fault worth seeing.
        key = address(thread_pointer)
        self.where[key] = self.where[key] + "; and " + text if key in self.where else text

    def _ready(self):
        ready = list(list_items(value("bobbin::scheduler")["readyList"]))
        for position, (item, _) in enumerate(ready):
            self._note(item, "the ready list, %d of %d" % (position + 1, len(ready)))

    @staticmethod
    def _lock_text(lock):
        holder = lock["holder"]
        held = "held by " + label(holder) if address(holder) != 0 else "held by nobody yet"
        return 'lock "%s", %s' % (shown_name(lock), held)

    def _awaited(self, thread):
        """What a thread inside a lock's Acquire, a condition's Wait or the
        alarm clock waits for, as the kernel marked it; None outside them."""
        awaiting = thread["awaiting"]
        kind = int(awaiting["kind"])
        if kind == self.kinds["Lock"]:
            return self._lock_text(awaiting["object"].cast(
                gdb.lookup_type("bobbin::Lock").pointer()))
        if kind == self.kinds["Condition"]:
            return 'condition "%s"' % shown_name(awaiting["object"].cast(
                gdb.lookup_type("bobbin::Condition").pointer()))
        if kind == self.kinds["Alarm"]:
            return "the alarm clock, to wake at tick %d" % int(awaiting["wakeTime"])
        return None

    def _semaphores(self):
        # A waiter inside a lock, a condition or the alarm waits for that,
        # whatever semaphore it sleeps on; else the semaphore's tag says
        # what: the semaphore itself, the lock that owns it, or the alarm.
        lock_type = gdb.lookup_type("bobbin::Lock").pointer()
        thread_type = gdb.lookup_type("bobbin::Thread").pointer()
        for sem in registry("bobbin::liveSemaphores"):
            tag = sem["tag"]
            kind = int(tag["kind"])
            if kind == self.kinds["Lock"]:
                text = self._lock_text(tag["owner"].cast(lock_type))
            elif kind == self.kinds["Alarm"]:
                text = "the alarm clock, to wake at tick %d" % int(tag["wakeTime"])
            else:
                text = 'semaphore "%s" (value %d)' % (shown_name(sem), int(sem["value"]))
            for item, _ in list_items(sem["queue"]):
                thread = item.cast(thread_type)
                self._note(thread, self._awaited(thread) or text)

    def _locks(self):
        # A lock built on interrupts and Sleep keeps its waiters itself.
        thread_type = gdb.lookup_type("bobbin::Thread").pointer()
        for lock in registry("bobbin::liveLocks"):
            for item, _ in list_items(lock["waiters"]):
                self._note(item.cast(thread_type), self._lock_text(lock))

    def _conditions(self):
        # A condition's queue holds its waiting threads, or a semaphore for
        # each, whose waiter the semaphore's queue names.
        threads = {address(t) for t in self.threads}
        for cond in registry("bobbin::liveConditions"):
            for item, _ in list_items(cond["queue"]):
                if address(item) in threads:
                    self._note(item, 'condition "%s"' % shown_name(cond))

    def _awaiting(self):
        # A waiter in no list the kernel knows (a sleeper of an alarm clock
        # that keeps the threads themselves) is where it was marked.
        for thread in self.threads:
            if address(thread) in self.where or STATUS.get(int(thread["status"])) != "BLOCKED":
                continue
            text = self._awaited(thread)
            if text:
                self._note(thread, text)

    def waits_on(self, thread):
        here = address(thread)
        status = STATUS.get(int(thread["status"]), str(int(thread["status"])))
        text = self.where.get(here)
        if here == self.doomed:
            text = "the destroy slot (finished)" + ("; and " + text if text else "")
        if text is None:
            text = {"RUNNING": "", "JUST_CREATED": "not forked yet"}.get(
                status, "no list: a lost wake-up, or finished and dropped from the destroy slot")
        if here == self.current:
            text = (text + "; " if text else "") + "on the processor"
        return status, text

    def find(self, word):
        for thread in self.threads:
            if word in (str(int(thread["number"])), name_of(thread), who(thread)):
                return thread
        raise gdb.GdbError("kbt: no kernel thread %s (see kthreads)" % word)


class KThreads(gdb.Command):
    """List every kernel thread: fork order, name, status and what it waits on.
The thread on the processor is marked with *."""

    def __init__(self):
        super().__init__("kthreads", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        kernel = Kernel()
        width = max([len(who(t)) for t in kernel.threads] + [6])
        print("  %-4s %-*s %-13s %s" % ("#", width, "thread", "status", "waits on"))
        for thread in kernel.threads:
            status, text = kernel.waits_on(thread)
            mark = "*" if address(thread) == kernel.current else " "
            print("%s %-4d %-*s %-13s %s" % (mark, int(thread["number"]), width,
                                           who(thread), status, text))


# Where the user-context switch (switch_ucontext.cc) keeps each register in
# its ucontext_t's gregs, on x86-64.
UCONTEXT_X86_64 = {"r12": 4, "r13": 5, "r14": 6, "r15": 7, "rbp": 10, "rbx": 11,
                   "rsp": 15, "rip": 16}


def ucontext_registers(thread):
    """The registers swapcontext saved, when stackTop is a ucontext_t."""
    context = thread["stackTop"].cast(gdb.lookup_type("ucontext_t").pointer())
    gregs = context["uc_mcontext"]["gregs"]
    return {name: int(gregs[index]) & (2**64 - 1) for name, index in UCONTEXT_X86_64.items()}


def frame_slots():
    """Where SWITCH keeps each register a backtrace needs, in bytes from
    stackTop: the slots of bobbin::SavedFrame (the processor's switch header)
    as the debug information lays them out. A slot named after a general
    register holds that register, returnAddress the pc; the stack pointer
    after SWITCH's return is just above the frame."""
    frame = gdb.lookup_type("bobbin::SavedFrame")
    general = {r.name for r in gdb.selected_inferior().architecture().registers("general")}
    slots = {"sp": frame.sizeof}
    for field in frame.fields():
        if field.name == "returnAddress":
            slots["pc"] = field.bitpos // 8
        elif field.name in general:
            slots[field.name] = field.bitpos // 8
    return slots


def saved_registers(thread):
    """The registers SWITCH saved at the thread's stackTop."""
    if gdb.lookup_static_symbol("bobbin::StartThread") is not None:
        return ucontext_registers(thread)
    top = address(thread["stackTop"])
    memory = gdb.selected_inferior()

    def word(offset):
        return int.from_bytes(bytes(memory.read_memory(top + offset, 8)), "little")

    return {name: top + offset if name == "sp" else word(offset)
            for name, offset in frame_slots().items()}


def backtrace_as(regs, bt_arguments):
    """Run bt with regs loaded into the host thread, then put the real ones back."""
    gdb.execute("select-frame 0")
    real = {name: int(value("$" + name)) for name in regs}
    try:
        for name, number in regs.items():
            gdb.execute("set $%s = %d" % (name, number))
        gdb.execute("bt " + bt_arguments)
    finally:
        gdb.execute("select-frame 0")
        for name, number in real.items():
            gdb.execute("set $%s = %d" % (name, number))
        gdb.execute("select-frame 0")


class KBt(gdb.Command):
    """Backtrace of one kernel thread, or of all: kbt N|NAME|all [bt options].
N is the thread's fork order, as kthreads lists it; NAME its name or label. A suspended thread is
unwound from the frame its switch saved; the thread on the processor is the
host thread itself."""

    def __init__(self):
        super().__init__("kbt", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        words = gdb.string_to_argv(argument)
        if not words:
            raise gdb.GdbError("usage: kbt N|NAME|all [bt options]")
        if gdb.selected_inferior().pid == 0:
            raise gdb.GdbError("kbt: the program is not running")
        kernel = Kernel()
        chosen = kernel.threads if words[0] == "all" else [kernel.find(words[0])]
        rest = " ".join(words[1:])
        # Many threads' backtraces would stop at the pager's prompt, which
        # then takes the next command typed as its answer.
        paging = gdb.parameter("pagination")
        gdb.execute("set pagination off")
        try:
            self._backtraces(kernel, chosen, rest)
        finally:
            gdb.execute("set pagination %s" % ("on" if paging else "off"))

    @staticmethod
    def _backtraces(kernel, chosen, rest):
        for thread in chosen:
            status, text = kernel.waits_on(thread)
            print("Kernel thread %s (%s, %s):" % (label(thread), status, text))
            if address(thread) == kernel.current:
                gdb.execute("bt " + rest)
            elif address(thread["stackTop"]) == 0:
                print("  no stack yet")
            else:
                backtrace_as(saved_registers(thread), rest)
            print()


KThreads()
KBt()
