#!/bin/bash
# usage: run.sh BENCH_WIFICIPHER: our cipher and openssl speed -evp aes-128-ecb
# on the same packet sizes in one run, and their ratio.
set -euo pipefail
bench=$1
ours=$("$bench" --benchmark_filter=BM_Encrypt --benchmark_format=csv 2>/dev/null | grep '^"BM_Encrypt')
theirs=$(openssl speed -evp aes-128-ecb -bytes 1024 -seconds 2 2>/dev/null | grep -i '^aes-128-ecb' | awk '{print $2}')
theirs64=$(openssl speed -evp aes-128-ecb -bytes 65536 -seconds 2 2>/dev/null | grep -i '^aes-128-ecb' | awk '{print $2}')
echo "openssl 1024: ${theirs}  65536: ${theirs64}"
echo "$ours" | while IFS=, read -r name iter real cpu unit bps rest; do
    size=${name#*/}; size=${size%\"}
    mbs=$(awk -v b="$bps" 'BEGIN{printf "%.0f", b/1e6}')
    ref=$theirs; [ "$size" -ge 16384 ] && ref=$theirs64
    refmb=$(awk -v k="${ref%k}" 'BEGIN{printf "%.0f", k*1000/1e6}')
    echo "encrypt $size bytes: ours ${mbs} MB/s, openssl ${refmb} MB/s, ours/openssl $(awk -v a="$mbs" -v b="$refmb" 'BEGIN{printf "%.2f", a/b}')"
done
