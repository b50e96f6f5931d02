#!/bin/bash
# Lists the symbols libvelotra defines for others and fails on any that
# is neither a named C export nor a C++ export of the control side.
set -eu
lib=$1
want_c="SysSocket_GetLastError SysCreate SysBind SysGetSockName SysSendto SysRecvFrom SysClose
SysSelect SysGetSocketAddr SysGetSessionAddr SysInet_pton SysInet_pton4 SysInet_pton6 SysInet_ntop
SysInet_ntop4 SysInet_ntop6 SysTranformToSocketAddr SysTranformToAddrInfo __media_log_print
set_media_log_priority media_log_filter_add media_log_filter_remove media_log_filter_remove_all
Loglevel MediaLogFilter kMinBoundaryIndex kMaxBoundaryIndex startVelotraServer"
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
status=0
for s in $want_c; do
    if ! grep -qx "$s" <<<"$defined"; then
        echo "missing export: $s"
        status=1
    fi
done
# The host's entry points and the singletons' statics, by their C++ names.
demangled=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt)
for s in "velotra::SingletonT<velotra::VelotraService>::sInstance" \
         "velotra::SingletonT<velotra::VelotraService>::sLock" \
         "velotra::SingletonT<velotra::MediaManager>::sInstance" \
         "velotra::SingletonT<velotra::MediaManager>::sLock" \
         "velotra::MediaManager::Init(void*, unsigned int (*)(void*, int, unsigned int, void*))" \
         "velotra::MediaManager::startVelotraService()" "velotra::MediaManager::stopVelotraService()"; do
    if ! grep -qxF -- "$s" <<<"$demangled"; then
        echo "missing export: $s"
        status=1
    fi
done
while read -r s; do
    [ -z "$s" ] && continue
    case "$s" in _init|_fini|__bss_start|_edata|_end|__odr_asan*|__asan*|__ubsan*|__sanitizer*|__tsan*) continue ;; esac
    if grep -qw -- "$s" <<<"$want_c"; then continue; fi
    d=$(c++filt -- "$s")
    case "$d" in
        std::*|__gnu_cxx::*|"typeinfo for std::"*|"typeinfo name for std::"*|"vtable for std::"*) continue ;;
        "velotra::SingletonT<"*|"velotra::MediaManager::"*) continue ;;
        "typeinfo for velotra::MediaManager"|"typeinfo name for velotra::MediaManager"|"vtable for velotra::MediaManager") continue ;;
        "guard variable for velotra::SingletonT<"*) continue ;;
        # The service object and the binder interfaces it derives from.
        "velotra::VelotraService::"*|"velotra::I"*|"velotra::Bn"*|"velotra::Bp"*) continue ;;
        "typeinfo for velotra::"*|"typeinfo name for velotra::"*|"vtable for velotra::"*) continue ;;
        "VTT for velotra::"*|"construction vtable for "*"velotra::"*) continue ;;
        "typeinfo for android::"*|"typeinfo name for android::"*) continue ;;
        "non-virtual thunk to velotra::"*|"virtual thunk to velotra::"*) continue ;;
    esac
    echo "unexpected export: $s ($d)"
    status=1
done <<<"$defined"
exit $status
