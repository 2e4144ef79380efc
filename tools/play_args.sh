# The command line ./play hands the game. The game runs from assets/ (it opens
# its data files by bare name there), so a file named relative to where the
# player stands (--replay FILE) is made absolute against that place first;
# everything else goes as it is. Sets the array play_args.
#
#   play_args_from "$PWD" "$@"
play_args_from() {
    local where=$1
    shift
    play_args=()
    while (($#)); do
        case $1 in
        --replay)
            play_args+=("$1")
            shift
            if (($#)); then
                play_args+=("$(play_path_against "$where" "$1")")
                shift
            fi
            ;;
        --replay=*)
            play_args+=("--replay=$(play_path_against "$where" "${1#--replay=}")")
            shift
            ;;
        *)
            play_args+=("$1")
            shift
            ;;
        esac
    done
}

play_path_against() {
    case $2 in
    /* | '') printf '%s' "$2" ;;
    *) printf '%s/%s' "$1" "$2" ;;
    esac
}
