# Sourced by the tests of the demos; the caller defines fail.
# check_steps OUTPUT LEAST: every step of a demo is a line "$ command ...", and its exit status
# line "(exit status N)" comes before the next step; there are at least LEAST steps. Leaves their
# number in steps.
check_steps() {
    local output=$1 least=$2 pending= line
    steps=0
    while IFS= read -r line; do
        case $line in
            '$ '*)
                [[ -z $pending ]] || fail "no exit status after: $pending"
                pending=$line steps=$((steps + 1)) ;;
            '(exit status '*')')
                [[ -n $pending ]] || fail "an exit status after no step: $line"
                pending= ;;
        esac
    done <<<"$output"
    [[ -z $pending ]] || fail "no exit status after: $pending"
    ((steps >= least)) || fail "only $steps steps"
}
