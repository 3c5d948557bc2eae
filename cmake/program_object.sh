#!/bin/sh
# program_object.sh ID OBJCOPY COMPILER ARGS...: the compiler launcher of a
# program's own sources (bobbin_add_program). It compiles, then moves the
# program's writable data into sections of its own, so that the kernel can
# find that data and put it back as static initialisation left it before
# every run made inside one process:
#
#   .data, .data.rel, .data.rel.local  ->  bobbin_data_ID, bobbin_reld_ID, bobbin_rell_ID
#   .bss                               ->  bobbin_bss_ID
#
# Only sections of exactly these names: a variable that several objects may
# define (an inline variable of a kernel header, a template's static member)
# lives in a section of a longer name, in a group, and stays where it is, as
# the kernel's state rather than the program's. The program's own main, if
# it has one, becomes bobbin_main_ID, which the program's entry calls (see
# threads/program_entry.cc). Its calls of exit, _exit, _Exit and quick_exit
# go to the kernel instead (threads/contain.h), which ends a run made inside
# a host's process there rather than the host.
set -eu
id=$1 objcopy=$2
shift 2
"$@"
object=""
previous=""
for word in "$@"; do
    if [ "$previous" = "-o" ]; then
        object=$word
    fi
    previous=$word
done
# A compile that writes no object (a dependency scan) has nothing to move.
case "$object" in
*.o | *.obj) ;;
*) exit 0 ;;
esac
exec "$objcopy" \
    --rename-section ".data=bobbin_data_$id" \
    --rename-section ".data.rel=bobbin_reld_$id" \
    --rename-section ".data.rel.local=bobbin_rell_$id" \
    --rename-section ".bss=bobbin_bss_$id" \
    --redefine-sym "main=bobbin_main_$id" \
    --redefine-sym "exit=bobbin_program_exit" \
    --redefine-sym "_exit=bobbin_program__exit" \
    --redefine-sym "_Exit=bobbin_program__Exit" \
    --redefine-sym "quick_exit=bobbin_program_quick_exit" \
    "$object"
