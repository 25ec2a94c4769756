# SETUP.EXE runs elevated from wherever it was saved, often a downloads
# folder that others write to: no DLL lying beside it may be loaded. A DLL
# planted under the name of the one that setup's windows load after its
# start (found with WINEDEBUG=+loaddll: uxtheme.dll, which the first window
# loads), leaving a marker when its DllMain runs, with Wine told to prefer
# it (native first, as Windows' search treats a DLL that is not a known
# system DLL). A whole install leaves no marker. The control: a program
# that restricts nothing, beside the same DLL and under the same override,
# loads it.
# Not planted: ole32.dll and its rpcrt4.dll and combase.dll. Wine's X11
# driver, which Windows does not have, loads them through a delayed import
# that searches the program's folder whatever the program has set; on
# Windows all three are known system DLLs, always taken from the system
# folder. The DLLs loaded before WinMain (the imports and theirs) are
# known system DLLs too.
. "$(dirname "$0")/lib.sh"

planted="uxtheme"
overrides=$(echo $planted | tr ' ' ',')
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$overrides=n,b"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
for name in $planted; do
    cp "$E2E_PLANT_DLL" "$E2E_ROOT/disk1/$name.dll"
done

e2e_install_quietly "$E2E_WORK/setup.report" "$E2E_WROOT\\Kestal"
e2e_wait_for "$E2E_ROOT/Kestal/STANDIN.LOG" || e2e_fail "the main program was not started"
e2e_expect_members "$E2E_WORK/product" "$E2E_ROOT/Kestal"
for name in $planted; do
    e2e_expect_absent "$E2E_ROOT/disk1/$name.dll.ran"
done

# The control: the same DLLs load where the search is not restricted.
cp "$E2E_PLANT_PROBE" "$E2E_ROOT/disk1/plantprobe.exe"
# shellcheck disable=SC2086
wine "$E2E_ROOT/disk1/plantprobe.exe" $(for name in $planted; do echo "$name.dll"; done) ||
    e2e_fail "the control program could not load every planted DLL"
for name in $planted; do
    e2e_expect_present "$E2E_ROOT/disk1/$name.dll.ran"
done

e2e_finish
