# bash completion for quorvane: file names for the first two arguments,
# the log and the text file, whatever they look like; after them the
# option letters, each behind the delimiter the word starts with (/, or -),
# and after the letter e the names of the character sets.
_quorvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -le 2 ]; then
        # one name a line, so that names with spaces stay whole; bash then
        # quotes them and marks folders with a slash
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    case $cur in
    ?[eE]*)
        local e=${cur:0:2} name names=
        for name in 437 850 852 857 860 863 865 866 1250 1251 1252 8859-1 latin1 8859-2 8859-5 8859-15 koi8-r utf8; do
            names+=" $e$name"
        done
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
        return 0
        ;;
    esac
    local d=/
    case $cur in -*) d=- ;; esac
    COMPREPLY=($(compgen -W "${d}a ${d}i ${d}o ${d}c ${d}p ${d}e ${d}s ${d}h" -- "$cur"))
}
complete -F _quorvane quorvane
