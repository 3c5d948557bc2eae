#!/bin/sh
# written_object.sh NM OBJCOPY COMPILER ARGS...: the compiler launcher of the
# kernel's sources. It compiles; for the files that write the operations of
# locks, conditions and the alarm clock (threads/lock.cc, condition.cc,
# alarm.cc, or files of those names in their place; see bobbin_locks_build
# in CMakeLists.txt), the only ones it touches, it then renames each of
# those operations the object defines to the private member the kernel's
# operation of the same name calls (Lock::Acquire to Lock::WrittenAcquire,
# ...), so that every call of it goes through the kernel's side first:
# the observer, the explanation of a misuse. A reference to an operation
# the object does not define (a Wait's call of Acquire) is left alone.
set -eu
nm=$1 objcopy=$2
shift 2
"$@"
object=""
source=""
previous=""
for word in "$@"; do
    case "$previous" in
    -o) object=$word ;;
    -c) source=$word ;;
    esac
    previous=$word
done
case "$object" in
*.o | *.obj) ;;
*) exit 0 ;;
esac
case "${source##*/}" in
lock.cc | condition.cc | alarm.cc) ;;
*) exit 0 ;;
esac
# Mangled: bobbin::CLASS::NAME(arguments) becomes bobbin::CLASS::WrittenNAME.
renames=""
defined=$("$nm" --defined-only "$object" | awk '{ print $3 }')
for pair in \
    _ZN6bobbin4Lock7AcquireEPKci:_ZN6bobbin4Lock14WrittenAcquireEPKci \
    _ZN6bobbin4Lock7ReleaseEPKci:_ZN6bobbin4Lock14WrittenReleaseEPKci \
    _ZN6bobbin9Condition4WaitEPNS_4LockEPKci:_ZN6bobbin9Condition11WrittenWaitEPNS_4LockEPKci \
    _ZN6bobbin9Condition6SignalEPNS_4LockEPKci:_ZN6bobbin9Condition13WrittenSignalEPNS_4LockEPKci \
    _ZN6bobbin9Condition9BroadcastEPNS_4LockEPKci:_ZN6bobbin9Condition16WrittenBroadcastEPNS_4LockEPKci \
    _ZN6bobbin5Alarm14GoToSleepUntilEiPKci:_ZN6bobbin5Alarm21WrittenGoToSleepUntilEiPKci; do
    if printf '%s\n' "$defined" | grep -qx "${pair%%:*}"; then
        renames="$renames --redefine-sym $(printf '%s' "$pair" | tr : =)"
    fi
done
[ -n "$renames" ] || exit 0
# shellcheck disable=SC2086 # one word per option
exec "$objcopy" $renames "$object"
