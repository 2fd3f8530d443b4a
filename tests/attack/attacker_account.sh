# Sourced by the attacks of another account on moves and restores: the account (made when missing), the
# program run natively or under an emulator, and a host path as the program is given it.
#   needs: $emulator ("none" or the runner)
attacker=${ATTACKER:-attacker}
id "$attacker" >/dev/null 2>&1 || useradd -m "$attacker"
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
win() { printf 'Z:%s' "${1//\//\\}"; }
