// "data/config.bfp" of the sample data: the driver tables and lap bounds a race starts from
// (members 0 and 1), and the game's text tables of the five languages (members 2..6) with a short
// wording for every entry the screens draw: race captions, result titles, the pause menu, the
// loading statistics, the championship pages and the honors. Entries no screen reads are "-".
// The formats keep the placeholders their readers fill: the rank of the finish caption from
// fourth place on, the two volumes, the four values of a save slot and the honors' numbers.
#include "tests/support/driver_tables_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/sample_data.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

// English, French, German, Italian, Spanish: the order of the tables in the archive.
using Wording = std::array<char const*, 5>;

constexpr std::size_t entry_count = 130;

// Only plain capitals, digits and the kit font's punctuation: the game's fonts have no accents.
std::vector<std::pair<std::size_t, Wording>> const& wordings()
{
    static std::vector<std::pair<std::size_t, Wording>> const table{
        // Race captions and result tables.
        {3, {"PIT LANE", "VOIE DES STANDS", "BOXENGASSE", "CORSIA BOX", "CALLE DE BOXES"}},
        {10, {"STANDINGS", "CLASSEMENT", "WERTUNG", "CLASSIFICA", "CLASIFICACION"}},
        {14, {"1ST PLACE", "PREMIER", "1. PLATZ", "PRIMO POSTO", "PRIMER PUESTO"}},
        {15, {"2ND PLACE", "DEUXIEME", "2. PLATZ", "SECONDO POSTO", "SEGUNDO PUESTO"}},
        {16, {"3RD PLACE", "TROISIEME", "3. PLATZ", "TERZO POSTO", "TERCER PUESTO"}},
        {17, {"%dTH PLACE", "%dEME PLACE", "%d. PLATZ", "POSIZIONE %d", "PUESTO %d"}},
        // The pause menu: its pages, the two volume formats and the confirmations.
        {24, {"PAUSED", "PAUSE", "PAUSE", "PAUSA", "PAUSA"}},
        {25, {"CONTINUE", "CONTINUER", "WEITER", "CONTINUA", "CONTINUAR"}},
        {26, {"SOUND", "SON", "SOUND", "AUDIO", "SONIDO"}},
        {27,
         {"END QUALIFYING", "FIN DES QUALIFS", "QUALIFIKATION BEENDEN", "FINE QUALIFICA",
          "FIN CLASIFICACION"}},
        {28,
         {"QUIT TIME TRIAL", "QUITTER CONTRE-LA-MONTRE", "ZEITFAHREN BEENDEN", "ESCI DA CRONOMETRO",
          "SALIR DE CONTRARRELOJ"}},
        {29,
         {"QUIT CHAMPIONSHIP", "QUITTER LE CHAMPIONNAT", "MEISTERSCHAFT BEENDEN", "ESCI DAL CAMPIONATO",
          "SALIR DEL CAMPEONATO"}},
        {30, {"QUIT RACE", "QUITTER LA COURSE", "RENNEN BEENDEN", "ESCI DALLA GARA", "SALIR DE LA CARRERA"}},
        {31,
         {"EFFECTS VOLUME %d", "VOLUME EFFETS %d", "EFFEKTE LAUTSTAERKE %d", "VOLUME EFFETTI %d",
          "VOLUMEN EFECTOS %d"}},
        {32, {"EFFECTS OFF", "EFFETS COUPES", "EFFEKTE AUS", "EFFETTI SPENTI", "EFECTOS APAGADOS"}},
        {33,
         {"MUSIC VOLUME %d", "VOLUME MUSIQUE %d", "MUSIK LAUTSTAERKE %d", "VOLUME MUSICA %d",
          "VOLUMEN MUSICA %d"}},
        {34, {"GAME MUSIC OFF", "MUSIQUE COUPEE", "SPIELMUSIK AUS", "MUSICA SPENTA", "MUSICA APAGADA"}},
        {35, {"BACK", "RETOUR", "ZURUECK", "INDIETRO", "VOLVER"}},
        {36, {"YES", "OUI", "JA", "SI'", "SI"}},
        {37, {"NO", "NON", "NEIN", "NO", "NO"}},
        {38,
         {"RESTART THE RACE?", "RECOMMENCER LA COURSE?", "RENNEN NEU STARTEN?", "RICOMINCIARE LA GARA?",
          "REINICIAR LA CARRERA?"}},
        // Championship pages.
        {41,
         {"CHAMPIONSHIP COMPLETE", "CHAMPIONNAT TERMINE", "MEISTERSCHAFT BEENDET", "CAMPIONATO FINITO",
          "CAMPEONATO TERMINADO"}},
        {43, {"SAVE GAME", "SAUVEGARDER", "SPIEL SPEICHERN", "SALVA PARTITA", "GUARDAR PARTIDA"}},
        {45,
         {"GAME SAVED", "PARTIE SAUVEGARDEE", "SPIEL GESPEICHERT", "PARTITA SALVATA", "PARTIDA GUARDADA"}},
        {46,
         {"SAVE THE CHAMPIONSHIP?", "SAUVEGARDER LE CHAMPIONNAT?", "MEISTERSCHAFT SPEICHERN?",
          "SALVARE IL CAMPIONATO?", "GUARDAR EL CAMPEONATO?"}},
        // Rolling-start captions and the result tables' titles.
        {50,
         {"QUALIFYING LAP", "TOUR DE QUALIFICATION", "QUALIFIKATIONSRUNDE", "GIRO DI QUALIFICA",
          "VUELTA DE CLASIFICACION"}},
        {51, {"GET READY", "PREPAREZ-VOUS", "BEREITMACHEN", "PREPARATI", "PREPARATE"}},
        {52,
         {"QUALIFYING OVER", "QUALIFS TERMINEES", "QUALIFIKATION VORBEI", "QUALIFICA FINITA",
          "CLASIFICACION TERMINADA"}},
        {53,
         {"QUALIFYING RESULTS", "RESULTATS DES QUALIFS", "QUALIFIKATION", "RISULTATI QUALIFICA",
          "RESULTADOS CLASIFICACION"}},
        {56,
         {"RACE RESULTS", "RESULTATS DE LA COURSE", "RENNERGEBNIS", "RISULTATI GARA", "RESULTADOS CARRERA"}},
        {58, {"RACE", "COURSE", "RENNEN", "GARA", "CARRERA"}},
        // Slot number, player name, round and points.
        {68,
         {"GAME %s: %s, ROUND %d, %d PTS", "PARTIE %s: %s, MANCHE %d, %d PTS",
          "SPIEL %s: %s, RUNDE %d, %d PKT", "PARTITA %s: %s, TURNO %d, %d PTI",
          "PARTIDA %s: %s, RONDA %d, %d PTS"}},
        // The championship honors: quarter, medals and rewards. Medal 1 (line 69) is the lowest
        // and medal 3 (line 72) the highest; line 70 is the showdown's medal 3.
        {69,
         {"BRONZE MEDAL IN QUARTER %d", "MEDAILLE DE BRONZE AU QUART %d", "BRONZE IM VIERTEL %d",
          "BRONZO NEL QUARTO %d", "BRONCE EN EL CUARTO %d"}},
        {70,
         {"SHOWDOWN GOLD IN QUARTER %d", "OR DU SHOWDOWN AU QUART %d", "SHOWDOWN GOLD IM VIERTEL %d",
          "ORO SHOWDOWN NEL QUARTO %d", "ORO SHOWDOWN EN EL CUARTO %d"}},
        {71,
         {"SILVER MEDAL IN QUARTER %d", "MEDAILLE D'ARGENT AU QUART %d", "SILBER IM VIERTEL %d",
          "ARGENTO NEL QUARTO %d", "PLATA EN EL CUARTO %d"}},
        {72,
         {"GOLD MEDAL IN QUARTER %d", "MEDAILLE D'OR AU QUART %d", "GOLD IM VIERTEL %d", "ORO NEL QUARTO %d",
          "ORO EN EL CUARTO %d"}},
        {73, {"NEW", "NOUVEAU", "NEU", "NUOVO", "NUEVO"}},
        {74, {"UNLOCKED", "DEBLOQUE", "FREIGESCHALTET", "SBLOCCATO", "DESBLOQUEADO"}},
        {75, {"OPEN", "OUVERT", "OFFEN", "APERTO", "ABIERTO"}},
        // The loading screen's statistics: length, laps, distance and record.
        {77,
         {"TRACK LENGTH", "LONGUEUR DU CIRCUIT", "STRECKENLAENGE", "LUNGHEZZA CIRCUITO",
          "LONGITUD CIRCUITO"}},
        {78, {"NO LIMIT", "SANS LIMITE", "UNBEGRENZT", "ILLIMITATO", "SIN LIMITE"}},
        {79, {"LAPS", "TOURS", "RUNDEN", "GIRI", "VUELTAS"}},
        {80, {"RACE DISTANCE", "DISTANCE DE COURSE", "RENNDISTANZ", "DISTANZA GARA", "DISTANCIA CARRERA"}},
        {81, {"LAP RECORD", "RECORD DU TOUR", "RUNDENREKORD", "RECORD SUL GIRO", "RECORD DE VUELTA"}},
        {82, {"GAME MUSIC ON", "MUSIQUE ACTIVEE", "SPIELMUSIK AN", "MUSICA ACCESA", "MUSICA ENCENDIDA"}},
        {90, {"TARGET MISSED", "OBJECTIF MANQUE", "ZIEL VERFEHLT", "OBIETTIVO MANCATO", "OBJETIVO FALLADO"}},
        {92, {"DO NOT SAVE", "NE PAS SAUVEGARDER", "NICHT SPEICHERN", "NON SALVARE", "NO GUARDAR"}},
        {93, {"EMPTY SLOT", "EMPLACEMENT VIDE", "LEERER PLATZ", "SLOT VUOTO", "RANURA VACIA"}},
        {96,
         {"GAME NOT SAVED", "PARTIE NON SAUVEGARDEE", "NICHT GESPEICHERT", "PARTITA NON SALVATA",
          "PARTIDA NO GUARDADA"}},
        {105,
         {"OVERWRITE THIS GAME?", "ECRASER CETTE PARTIE?", "SPIELSTAND UEBERSCHREIBEN?",
          "SOVRASCRIVERE LA PARTITA?", "SOBRESCRIBIR LA PARTIDA?"}},
        {109,
         {"QUARTER %d COMPLETE", "QUART %d TERMINE", "VIERTEL %d BEENDET", "QUARTO %d FINITO",
          "CUARTO %d TERMINADO"}},
        // The meeting's wins, second places and third places.
        {110,
         {"RACES WON: %d", "COURSES GAGNEES: %d", "SIEGE: %d", "GARE VINTE: %d", "CARRERAS GANADAS: %d"}},
        {111,
         {"SECOND PLACES: %d", "DEUXIEMES PLACES: %d", "ZWEITE PLAETZE: %d", "SECONDI POSTI: %d",
          "SEGUNDOS PUESTOS: %d"}},
        {112,
         {"THIRD PLACES: %d", "TROISIEMES PLACES: %d", "DRITTE PLAETZE: %d", "TERZI POSTI: %d",
          "TERCEROS PUESTOS: %d"}},
        {113,
         {"NO MEDAL THIS TIME", "PAS DE MEDAILLE CETTE FOIS", "DIESMAL KEINE MEDAILLE",
          "NESSUNA MEDAGLIA STAVOLTA", "SIN MEDALLA ESTA VEZ"}},
        {123,
         {"LEAVE THE TIME TRIAL?", "QUITTER LE CONTRE-LA-MONTRE?", "ZEITFAHREN VERLASSEN?",
          "LASCIARE LA CRONOMETRO?", "DEJAR LA CONTRARRELOJ?"}},
        {125,
         {"LEAVE THE CHAMPIONSHIP?", "QUITTER LE CHAMPIONNAT?", "MEISTERSCHAFT VERLASSEN?",
          "LASCIARE IL CAMPIONATO?", "DEJAR EL CAMPEONATO?"}},
    };
    return table;
}

} // namespace

VARN_SAMPLE_DATA(game_text)
{
    using namespace varn::test;
    std::array<Bytes, 5> tables;
    for (std::size_t language = 0; language < tables.size(); ++language) {
        std::vector<std::string> entries(entry_count, "-");
        for (auto const& [entry, wording] : wordings()) {
            entries.at(entry) = wording[language];
        }
        tables[language] = write_gstrings(entries);
    }
    write_bytes(root / "data" / "config.bfp",
                write_config_bfp(tables, sample_driver_tables(), sample_lap_bounds()));
}
