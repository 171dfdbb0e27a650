#!/usr/bin/env bash
# The armhf package's preinst against a /proc/cpuinfo of each kind: an
# install or upgrade on an ARMv6 (a Raspberry Pi Zero or 1, as a new kernel
# and an old one write it) is refused with status 1 and a message naming the
# ARMv6 program; an ARMv7 or later, a 64-bit kernel, another machine or no
# cpuinfo at all lets it install; undoing a failed upgrade is never stopped.
#
#   tests/package/armhf_preinst_test.sh PREINST VERSION
set -euo pipefail
preinst="${1:?usage: armhf_preinst_test.sh PREINST VERSION}"
version="${2:?}"
scratch=$(mktemp -d /tmp/talvek-preinst-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "armhf_preinst_test: $*" >&2; failures=$((failures + 1)); }

write_cpuinfo() {
  case "$1" in
    pi-zero) printf 'processor\t: 0\nmodel name\t: ARMv6-compatible processor rev 7 (v6l)\nBogoMIPS\t: 697.95\nFeatures\t: half thumb fastmult vfp edsp java tls\nCPU implementer\t: 0x41\nCPU architecture: 7\nCPU variant\t: 0x0\nCPU part\t: 0xb76\nCPU revision\t: 7\n\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi Zero W Rev 1.1\n' ;;
    pi-1-old-kernel) printf 'Processor\t: ARMv6-compatible processor rev 7 (v6l)\nBogoMIPS\t: 2.00\nFeatures\t: swp half thumb fastmult vfp edsp java tls\nCPU architecture: 7\nCPU part\t: 0xb76\n\nHardware\t: BCM2708\n' ;;
    pi-2) printf 'processor\t: 0\nmodel name\t: ARMv7 Processor rev 5 (v7l)\nFeatures\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm\nCPU architecture: 7\nCPU part\t: 0xc07\n\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 2 Model B Rev 1.1\n' ;;
    pi-4-64-bit-kernel) printf 'processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32 cpuid\nCPU implementer\t: 0x41\nCPU architecture: 8\nCPU part\t: 0xd08\n\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n' ;;
    pc) printf 'processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n' ;;
    missing) ;;
  esac >"$scratch/cpuinfo"
}

# Each case: the processor, the preinst's argument, the status.
cases=(
  "pi-zero install 1" "pi-zero upgrade 1" "pi-1-old-kernel install 1" "pi-zero abort-upgrade 0"
  "pi-2 install 0" "pi-2 upgrade 0" "pi-4-64-bit-kernel install 0" "pc install 0" "missing install 0"
)
for case in "${cases[@]}"; do
  read -r processor action want_status <<<"$case"
  rm -f "$scratch/cpuinfo"
  write_cpuinfo "$processor"
  [ "$processor" != missing ] || rm "$scratch/cpuinfo"
  status=0
  TALVEK_CPUINFO="$scratch/cpuinfo" sh "$preinst" "$action" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = "$want_status" ] || fail "$processor, $action: status $status, not $want_status"
  [ ! -s "$scratch/out" ] || fail "$processor, $action: wrote on standard output"
  if [ "$want_status" = 1 ]; then
    grep -q "ARMv6 (a Raspberry Pi Zero or 1)" "$scratch/err" && grep -q "talvek-$version-linux-armv6.tar.gz" "$scratch/err" ||
      fail "$processor, $action: the refusal does not name the processor and the ARMv6 program: $(cat "$scratch/err")"
  else
    [ ! -s "$scratch/err" ] || fail "$processor, $action: wrote $(cat "$scratch/err")"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "armhf_preinst_test: every case held"
