#!/bin/bash
# devinfo-reply against a root made here: identity files encrypted by the
# openssl tool, a fake toolbox df, properties and sysfs files.
set -euo pipefail
tool=$1
root=$(mktemp -d /tmp/devinfo_reply_XXXXXX)
trap 'rm -rf "$root"' EXIT
export PLATFORM_ROOT=$root
cd "$root"
fail() { echo "FAIL: $*" >&2; exit 1; }

key=2b7e151628aed2a6abf7158809cf4f3c
iv=000102030405060708090a0b0c0d0e0f
mkdir -p data/misc/radio
echo -n "$key" | xxd -r -p > data/misc/radio/mgzc
echo -n "$iv" | xxd -r -p > data/misc/radio/dakl
encrypt() {  # file value: the value zero-padded to 32 bytes
    { printf '%s' "$2"; head -c $((32 - ${#2})) /dev/zero; } |
        openssl enc -aes-128-cbc -K "$key" -iv "$iv" -nopad -out "data/misc/radio/$1"
}
encrypt ahrh 356938035643809
encrypt dakl2 A0000012345678
encrypt dlnk 01012345678
for flavour in "" --pcsyncd; do
    [ "$("$tool" $flavour --identity 50)" = "$(printf 356938035643809 | xxd -p)" ] || fail "identity 50 $flavour"
    [ "$("$tool" $flavour --identity 16)" = "$(printf A0000012345678 | xxd -p)" ] || fail "identity 16 $flavour"
    [ "$("$tool" $flavour --identity 72)" = "$(printf 01012345678 | xxd -p)" ] || fail "identity 72 $flavour"
    ! "$tool" $flavour --identity 64 >/dev/null || fail "identity 64 $flavour: no file"
done
rm data/misc/radio/dakl
! "$tool" --identity 50 >/dev/null || fail "no vector file: no value"

mkdir -p bin sys/class/power_supply/battery system/cvp
cat > bin/df <<'DF'
#!/bin/sh
echo "Filesystem               Size     Used     Free   Blksize"
echo "/data                    1.9G   402.1M     1.5G   4096"
echo "/cache                 819.6M    13.7M   805.9M   4096"
DF
chmod +x bin/df
[ "$("$tool" AT+SIZECHECK=)" = "Filesystem:Size:Used:Free:Blksize;/data:1.9G:402.1M:1.5G:4096;/cache:819.6M:13.7M:805.9M:4096" ] ||
    fail "size text: $("$tool" AT+SIZECHECK=)"
[ "$("$tool" --pcsyncd AT+SIZECHECK=)" = "$(printf '/data 1992294 411750 1572864 4096\n/cache 839270 14028 825241 4096')" ] ||
    fail "size records: $("$tool" --pcsyncd AT+SIZECHECK=)"

printf '95\n' > sys/class/power_supply/battery/capacity
[ "$("$tool" AT+BATGETLEVEL? | xxd -p)" = "$(printf '\r\nBATGETLEVEL=6 VOLT=4150mV\r' | xxd -p)" ] || fail battery
[ "$("$tool" --pcsyncd AT+BATGETLEVEL?)" = "6 4150" ] || fail "battery pcsyncd"

printf 'ro.build.APF=ABCDEFGHIJK\nril.official_cvpver=ABCCVP\n' > properties
[ "$("$tool" AT+SWVER)" = "ABCDEFGHIJK/ABCCVP//ABCDEFGHIJK" ] || fail "swver: $("$tool" AT+SWVER)"
hex=$("$tool" AT+HEADINFO=1,0)
[ "${hex:0:20}" = "+HEADINFO:1,7FAAAF7E" ] && [ ${#hex} -eq 512 ] || fail "headinfo: $hex"
echo "devinfo-reply: ok"
