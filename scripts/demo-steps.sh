# Sourced by run.sh and wine-demo.sh: the demo's steps with one build's programs.
#   demo_steps FOLDER WHERE LABEL QORREG QORPROBE [RUNNER...]
# installs the example system with QORREG into the registry WHERE names, runs QORPROBE against it
# (its output kept in FOLDER/qorprobe.txt) and ends with the probe's success line, or fails.
# RUNNER is what starts the programs (wine for the Windows builds, nothing natively); the
# Windows runtime's line ends are taken out of what they print.
demo_steps() {
  local folder=$1 where=$2 label=$3 qorreg=$4 qorprobe=$5
  shift 5
  printf '\n==== %s install-example (%s) ====\n' "$(basename "$qorreg")" "$where"
  "$@" "$qorreg" install-example | tr -d '\r'

  printf '\n==== %s ====\n' "$(basename "$qorprobe")"
  local status
  set +e
  "$@" "$qorprobe" | tr -d '\r' | tee "$folder/qorprobe.txt"
  status=${PIPESTATUS[0]}
  set -e
  local success='-->SUCCESSFULLY COMPLETED IntegrationExample<--'
  if [ "$status" -ne 0 ] || ! grep -qx -- "$success" "$folder/qorprobe.txt"; then
    echo "$label did not succeed (exit status $status)" >&2
    return 1
  fi
  printf '\n%s passed against the example system (exit status 0):\n' "$label"
  grep -x -- "$success" "$folder/qorprobe.txt"
}
