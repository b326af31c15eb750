// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/bash_completion.h"

#include "host/services/help_page_blocks.h"

namespace {

// Names for a shell word list: what the help pages call parameters and operators are plain
// identifiers, but nothing here relies on it.
QString wordList(const QStringList &words) {
    QStringList quoted;
    for (const QString &word : words) {
        QString plain = word;
        // A single quote ends the shell's quoting, so it is written as end, escaped quote, start
        // again: it's becomes 'it'\''s' in the script.
        plain.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        quoted << plain;
    }
    return QLatin1Char('\'') + quoted.join(QLatin1Char(' ')) + QLatin1Char('\'');
}

// Gives long names alone. In runnerOptions the options with a short form take no value, so there
// is no short name after which a value could be completed.
QStringList optionsOf(const QVector<RunnerOption> &options, OptionValue value) {
    QStringList names;
    for (const RunnerOption &option : options) {
        if (option.value == value)
            names << QLatin1String(option.name);
    }
    return names;
}

} // namespace

// Each parameter block of the page goes to one of the two lists, because the script offers them
// after different options. Other kinds of block are passed over.
OperatorParameters parametersOfPage(const QString &name, const QString &page) {
    OperatorParameters parameters{name, {}, {}};
    for (const HelpBlock &block : helpPageBlocks(page)) {
        if (block.kind == HelpBlock::Kind::Parameter)
            (block.isList() ? parameters.lists : parameters.parameters) << block.name;
    }
    return parameters;
}

QString bashCompletion(const QVector<RunnerOption> &options,
                       const QVector<OperatorParameters> &operators) {
    QStringList all;
    for (const RunnerOption &option : options) {
        all << QLatin1String(option.name);
        if (option.shortName)
            all << QLatin1String(option.shortName);
    }
    QStringList names;
    QString cases;
    for (const OperatorParameters &op : operators) {
        names << op.name;
        // The three-argument arg fills its places in one go, so a %2 inside a name is not taken
        // for a place. Each line ends in a line feed, because esac follows @CASES@ on the same
        // line of the script.
        cases += QStringLiteral("        %1) parameters=%2 lists=%3 ;;\n")
                     .arg(op.name, wordList(op.parameters), wordList(op.lists));
    }
    // The script looks for an operator among the words before the cursor, the last match winning,
    // and its case line then sets parameters and lists. The tests after that go from narrow to
    // general: a file after PIN=, the value of the option before the cursor, then options or
    // operator names. The raw literal ends at the first closing parenthesis followed by a double
    // quote, so the script must not contain that pair.
    QString script = QStringLiteral(
        R"(# bash completion for koralith-run, written when it was built: its options, the operators
# of its module and their parameters.

_koralith_run() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local operators=@OPERATORS@
    local operator='' word parameters='' lists=''
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case " $operators " in *" $word "*) operator=$word ;; esac
    done
    case "$operator" in
@CASES@    esac

    # NAME=VALUE: bash splits the word at '=', so the option stands three words back.
    if [[ $prev == = && $COMP_CWORD -ge 3 ]]; then
        case "${COMP_WORDS[COMP_CWORD-3]}" in
            @TABLES@) COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return
    fi
    case "$prev" in
        @FILES@)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        @SEPARATORS@)
            # Quoted as the line needs it: a bare ';' would end the command.
            COMPREPLY=()
            for word in , "';'" tab auto; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done
            return ;;
        @FORMATS@)
            COMPREPLY=($(compgen -W 'text json' -- "$cur"))
            return ;;
        @TABLES@)
            COMPREPLY=($(compgen -W '0= 1=' -- "$cur"))
            compopt -o nospace 2>/dev/null # only inside a completion
            return ;;
        @PARAMETERS@)
            COMPREPLY=($(compgen -W "$parameters" -S = -- "$cur"))
            compopt -o nospace 2>/dev/null # only inside a completion
            return ;;
        @LISTS@)
            COMPREPLY=($(compgen -W "$lists" -S = -- "$cur"))
            compopt -o nospace 2>/dev/null # only inside a completion
            return ;;
        @VALUES@)
            return ;;
    esac
    if [[ $cur == -* || -n $operator ]]; then
        COMPREPLY=($(compgen -W @OPTIONS@ -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$operators" -- "$cur"))
    fi
}
complete -F _koralith_run koralith-run
)");
    // Joined with | and left unquoted, since the result is a case pattern: File gives
    // --xml|--out|--log|--plugin. Each call needs at least one matching option, or the pattern
    // would be empty and bash would refuse the script.
    const auto alternatives = [&](std::initializer_list<OptionValue> values) {
        QStringList alternative;
        for (const OptionValue value : values)
            alternative << optionsOf(options, value);
        return alternative.join(QLatin1Char('|'));
    };
    script.replace(QLatin1String("@OPERATORS@"), wordList(names));
    script.replace(QLatin1String("@CASES@"), cases);
    script.replace(QLatin1String("@FILES@"), alternatives({OptionValue::File}));
    script.replace(QLatin1String("@SEPARATORS@"), alternatives({OptionValue::Separator}));
    script.replace(QLatin1String("@FORMATS@"), alternatives({OptionValue::LogFormat}));
    // This mark stands twice in the script, for the word after --in and for the file after PIN=.
    // replace fills both.
    script.replace(QLatin1String("@TABLES@"), alternatives({OptionValue::InputTable}));
    script.replace(QLatin1String("@PARAMETERS@"), alternatives({OptionValue::Parameter}));
    script.replace(QLatin1String("@LISTS@"), alternatives({OptionValue::ListParameter}));
    script.replace(QLatin1String("@VALUES@"),
                   alternatives({OptionValue::Variable, OptionValue::Count, OptionValue::Text}));
    script.replace(QLatin1String("@OPTIONS@"), wordList(all));
    return script;
}
