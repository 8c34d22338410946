/*
 * Turns a language number and the shared session record into the text shown on the network_linkup
 * screens: failure messages, lobby rows, loading lines and the pause caption. Fixed words come
 * from five-language tables here, read through pick. Some texts are first looked up in the
 * optional LinkupTexts record, and the built-in table stands in when the record is null or its
 * text is empty. The functions keep no state and return new strings, so each result depends only
 * on the arguments of that call.
 */
#include "frontend/model/linkup_texts.hpp"

#include <algorithm>
#include <utility>

namespace varn::frontend {
namespace {

using Five = std::array<char const*, 5>;

// Maps a language number to a column of a Five. Numbers above 4 read as 4, so a language of 9
// gives the last column instead of an index past the end of the array.
std::size_t lang(std::uint32_t language)
{
    return std::min<std::uint32_t>(language, 4);
}

// Each Five must hold its texts in the same language order, because the column index is the only
// link between a language and its words.
std::string pick(Five const& texts, std::uint32_t language)
{
    return texts[lang(language)];
}

// Built-in texts.
constexpr Five port_field{"PORT", "PORT", "PORT", "PORTA", "PUERTO"};
constexpr Five address_field{"ADDRESS", "ADRESSE", "ADRESSE", "INDIRIZZO", "DIRECCION"};
// Serves twice: as the prompt of linkup_join_prompt and as the translation of both "Enter an IPv4
// address and port" failures in localize_linkup_error.
constexpr Five join_prompt{
    "ENTER HOST IP:PORT, E.G. 192.168.1.20:27015", "ENTRER IP:PORT DE L'HOTE, EX. 192.168.1.20:27015",
    "HOST-IP:PORT EINGEBEN, Z.B. 192.168.1.20:27015", "INSERIRE IP:PORTA HOST, ES. 192.168.1.20:27015",
    "INTRODUCIR IP:PUERTO, EJ. 192.168.1.20:27015"};
constexpr Five you_tag{"YOU", "TOI", "DU", "TU", "TU"};
constexpr Five host_tag{"HOST", "HOTE", "HOST", "HOST", "HOST"};
constexpr Five weather_word{"WEATHER", "METEO", "WETTER", "METEO", "TIEMPO"};
constexpr Five laps_word{"LAPS", "TOURS", "RUNDEN", "GIRI", "VUELTAS"};
constexpr Five yes_word{"YES", "OUI", "JA", "SI", "SI"};
constexpr Five no_word{"NO", "NON", "NEIN", "NO", "NO"};
// Used only when the label record has no text for the role; the same holds for the other builtin_
// tables.
constexpr Five builtin_computer_cars{"COMPUTER CARS", "VOITURES IA", "COMPUTERAUTOS", "AUTO COMPUTER",
                                     "COCHES IA"};
constexpr Five builtin_car_boost{"CAR BOOST", "BOOST AUTO", "AUFHOLHILFE", "AIUTO AUTO", "AYUDA AUTO"};
constexpr Five host_address{"HOST ADDRESS", "ADRESSE HOTE", "HOST-ADRESSE", "INDIRIZZO HOST",
                            "DIRECCION HOST"};
constexpr Five more_addresses{"MORE", "AUTRES", "WEITERE", "ALTRI", "MAS"};
constexpr Five no_address{"NO LAN IPV4 FOUND", "AUCUNE IPV4 LAN", "KEINE LAN-IPV4 GEFUNDEN",
                          "NESSUN IPV4 LAN", "SIN IPV4 DE RED LOCAL"};
constexpr Five loading_title{"LOADING NETWORK RACE", "CHARGEMENT COURSE RESEAU",
                             "NETZWERKRENNEN WIRD GELADEN", "CARICAMENTO GARA IN RETE",
                             "CARGANDO CARRERA EN RED"};
constexpr Five waiting_for{"WAITING FOR", "EN ATTENTE DE", "WARTE AUF", "IN ATTESA DI", "ESPERANDO A"};
constexpr Five cancel_hint{"ESC : CANCEL", "ECHAP : ANNULER", "ESC : ABBRECHEN", "ESC : ANNULLA",
                           "ESC : CANCELAR"};
constexpr Five paused_by{"PAUSED BY", "PAUSE PAR", "PAUSE DURCH", "PAUSA DI", "PAUSA POR"};
constexpr Five builtin_host_left{"LINKUP SESSION LOST", "SESSION RESEAU PERDUE", "NETZWERKSITZUNG VERLOREN",
                                 "SESSIONE PERSA", "SESION PERDIDA"};
constexpr Five builtin_without_you{"RACE STARTED WITHOUT YOU", "COURSE COMMENCEE SANS VOUS",
                                   "RENNEN OHNE DICH GESTARTET", "GARA INIZIATA SENZA DI TE",
                                   "CARRERA INICIADA SIN TI"};
// The catch-all for any non-empty failure text that localize_linkup_error does not recognise.
constexpr Five network_error{"NETWORK ERROR, TRY AGAIN", "ERREUR RESEAU, REESSAYER",
                             "NETZWERKFEHLER, ERNEUT VERSUCHEN", "ERRORE RETE, RIPROVARE",
                             "ERROR DE RED, REINTENTAR"};

// The same in every language. The ten entries belong with the clamp to 9 in linkup_car_name, so a
// change of length needs a change there too.
constexpr std::array<char const*, 10> car_names{"KESTA",  "QUOR",   "ZORVEN", "FJARN", "TAVEN",
                                                "KUROMA", "QUIVEL", "ORVANE", "TANK",  "FLEX"};
// Indexed by the same clamped track number that is added to linkup_text::tracks, so the order here
// must follow the order of the track texts in the record.
constexpr std::array<char const*, 10> builtin_track_names{
    "ZENDRAL GP",    "HALVERMOOT", "TRUVANE",  "UMBREL RIDGE", "ZOLLIP PARK",
    "ZENDRAL SHORT", "FRAXE",      "BRAEMOCK", "SPINDLEFEN",   "LAVALAND"};

// Pairs one English failure text, used as the lookup key, with its five screen texts.
struct FailureText {
    // Compared as a whole and with case, so it must equal the reported text character for
    // character.
    char const* english;
    Five screen;
};

// The array size must equal the number of entries. A spare element would have a null english
// pointer, and comparing a string_view with that is undefined behaviour.
constexpr std::array<FailureText, 12> failure_texts{{
    {"Incompatible game protocol",
     {"INCOMPATIBLE GAME VERSION", "VERSION DU JEU INCOMPATIBLE", "SPIELVERSION NICHT KOMPATIBEL",
      "VERSIONE NON COMPATIBILE", "VERSION NO COMPATIBLE"}},
    {"Game data differs from the host",
     {"GAME DATA DIFFERS FROM HOST", "DONNEES DIFFERENTES DE L'HOTE", "SPIELDATEN WEICHEN VOM HOST AB",
      "DATI DIVERSI DALL'HOST", "DATOS DIFERENTES DEL ANFITRION"}},
    {"Session full", {"SESSION FULL", "SESSION COMPLETE", "SITZUNG VOLL", "SESSIONE PIENA", "SESION LLENA"}},
    {"Race already started",
     {"RACE ALREADY STARTED", "COURSE DEJA COMMENCEE", "RENNEN BEREITS GESTARTET", "GARA GIA INIZIATA",
      "CARRERA YA INICIADA"}},
    {"Invalid session message",
     {"INVALID NETWORK MESSAGE", "MESSAGE RESEAU INVALIDE", "UNGUELTIGE NETZWERKNACHRICHT",
      "MESSAGGIO NON VALIDO", "MENSAJE DE RED NO VALIDO"}},
    {"Connection timed out",
     {"CONNECTION TIMED OUT", "DELAI DE CONNEXION DEPASSE", "VERBINDUNGSZEIT ABGELAUFEN",
      "CONNESSIONE SCADUTA", "CONEXION AGOTADA"}},
    {"Race loading cancelled",
     {"RACE LOADING CANCELLED", "CHARGEMENT ANNULE", "LADEN ABGEBROCHEN", "CARICAMENTO ANNULLATO",
      "CARGA CANCELADA"}},
    {"Unable to load the race",
     {"UNABLE TO LOAD THE RACE", "IMPOSSIBLE DE CHARGER LA COURSE", "RENNEN KONNTE NICHT GELADEN WERDEN",
      "IMPOSSIBILE CARICARE LA GARA", "NO SE PUEDE CARGAR LA CARRERA"}},
    {"Race loading timed out",
     {"RACE LOADING TIMED OUT", "DELAI DE CHARGEMENT DEPASSE", "LADEZEIT ABGELAUFEN", "CARICAMENTO SCADUTO",
      "TIEMPO DE CARGA AGOTADO"}},
    {"Port must be between 1 and 65535",
     {"PORT MUST BE 1 TO 65535", "PORT ENTRE 1 ET 65535", "PORT MUSS 1 BIS 65535 SEIN", "PORTA DA 1 A 65535",
      "PUERTO ENTRE 1 Y 65535"}},
    {"Enter four IPv4 numbers from 0 to 255",
     {"ENTER FOUR IPV4 NUMBERS, 0 TO 255", "ENTRER QUATRE NOMBRES IPV4, 0 A 255",
      "VIER IPV4-ZAHLEN VON 0 BIS 255 EINGEBEN", "QUATTRO NUMERI IPV4, DA 0 A 255",
      "CUATRO NUMEROS IPV4, DE 0 A 255"}},
    {"Unable to create ENet endpoint",
     {"CANNOT OPEN PORT, CHECK OTHER GAMES", "PORT INDISPONIBLE, VERIFIER LES JEUX",
      "PORT BELEGT, ANDERE SPIELE PRUEFEN", "PORTA NON DISPONIBILE", "NO SE PUEDE ABRIR EL PUERTO"}},
}};

// This and service_failed are matched by their own comparisons in localize_linkup_error, not
// through failure_texts.
constexpr Five init_failed{"NETWORK INITIALIZATION FAILED", "ECHEC INITIALISATION RESEAU",
                           "NETZWERKSTART FEHLGESCHLAGEN", "AVVIO RETE FALLITO", "ERROR AL INICIAR LA RED"};
constexpr Five service_failed{"NETWORK CONNECTION FAILED", "ECHEC CONNEXION RESEAU",
                              "NETZWERKVERBINDUNG FEHLGESCHLAGEN", "CONNESSIONE FALLITA",
                              "ERROR DE CONEXION"};

// Prefers the record's text and treats an empty one like a missing one, so a gap in the record
// never leaves a blank label. Callers pass null when they have no record at all.
std::string record_or(std::string const* text, Five const& builtin, std::uint32_t language)
{
    return text != nullptr && !text->empty() ? *text : pick(builtin, language);
}

} // namespace

// Finds the screen text by exact comparison with the English text. If the wording of a failure
// changes where it is raised, the key here has to change with it, or the player gets only the
// general network error.
std::string localize_linkup_error(std::uint32_t language, std::string_view english, LinkupTexts const* labels)
{
    // Without this return an empty text would match no key and come out as the general network
    // error, although nothing had failed.
    if (english.empty()) {
        return {};
    }
    for (FailureText const& text : failure_texts) {
        if (english == text.english) {
            return pick(text.screen, language);
        }
    }
    if (english == "ENet initialization failed") {
        return pick(init_failed, language);
    }
    if (english == "ENet endpoint service failed") {
        return pick(service_failed, language);
    }
    if (english == "Host left the session") {
        // The address of the element is formed only after the null check on labels; record_or then
        // also handles a record whose text is empty.
        return record_or(labels != nullptr ? &labels->texts[linkup_text::host_left] : nullptr,
                         builtin_host_left, language);
    }
    if (english == "Race started without you") {
        return record_or(labels != nullptr ? &labels->texts[linkup_text::started_without_you] : nullptr,
                         builtin_without_you, language);
    }
    // The menu's own entry message and the endpoint parser's whole sentence both mean: type host:port.
    if (english == "Enter an IPv4 address and port" ||
        english == "Enter an IPv4 address and port, for example 192.168.1.20:27015") {
        return linkup_join_prompt(language);
    }
    return pick(network_error, language);
}

std::string linkup_join_prompt(std::uint32_t language)
{
    return pick(join_prompt, language);
}

std::string linkup_you_tag(std::uint32_t language)
{
    return pick(you_tag, language);
}

std::string linkup_host_tag(std::uint32_t language)
{
    return pick(host_tag, language);
}

// A car of 12 is clamped to 9 and reads "FLEX".
std::string linkup_car_name(std::uint32_t car)
{
    return car_names[std::min<std::uint32_t>(car, 9)];
}

std::string linkup_entry_help(std::uint32_t language)
{
    return pick(Five{"TYPE TO EDIT, BACKSPACE TO DELETE", "SAISIR, RETOUR ARRIERE POUR EFFACER",
                     "EINGEBEN, RUECKTASTE ZUM LOESCHEN", "SCRIVI, BACKSPACE PER CANCELLARE",
                     "ESCRIBIR, RETROCESO PARA BORRAR"},
                language);
}

std::string linkup_connecting_title(std::uint32_t language)
{
    return pick(Five{"CONNECTING", "CONNEXION", "VERBINDUNG", "CONNESSIONE", "CONECTANDO"}, language);
}

std::string linkup_port_field_name(std::uint32_t language)
{
    return pick(port_field, language);
}

std::string linkup_address_field_name(std::uint32_t language)
{
    return pick(address_field, language);
}

// Gives two rows for a guest. A host gets one to four more, one for each address shown, or a
// single row when no address is known.
std::vector<std::string> build_linkup_lobby_rows(std::uint32_t language, network::SessionState const& session,
                                                 LinkupTexts const* labels)
{
    network::LobbySettings const& s = session.settings;
    // Keeps the index inside the ten built-in names and the matching record texts: a track of 12
    // becomes 9, which is record text 23 + 9 = 32 or "LAVALAND".
    std::size_t const track = std::min<std::size_t>(s.track, 9);
    // Six weather texts start at record index 17 and the track texts follow at 23. Without the
    // clamp a weather of 6 would show the first track's name.
    std::size_t const weather = std::min<std::size_t>(s.weather, 5);
    std::string const track_name = labels != nullptr && !labels->texts[linkup_text::tracks + track].empty()
                                       ? labels->texts[linkup_text::tracks + track]
                                       : std::string(builtin_track_names[track]);
    // The fallback numbers the weather from one, so weather 2 reads "WEATHER 3" in English.
    std::string const weather_name =
        labels != nullptr && !labels->texts[linkup_text::weather + weather].empty()
            ? labels->texts[linkup_text::weather + weather]
            : pick(weather_word, language) + ' ' + std::to_string(s.weather + 1);
    std::vector<std::string> lines;
    // With track 2, weather 0, three laps and no record this gives "TRUVANE / WEATHER 1 / 3 LAPS".
    // std::to_string is needed because laps is an 8-bit value, which would be appended as a
    // character.
    lines.push_back(track_name + " / " + weather_name + " / " + std::to_string(s.laps) + ' ' +
                    pick(laps_word, language));
    std::string const computer =
        record_or(labels != nullptr ? &labels->texts[linkup_text::computer_cars] : nullptr,
                  builtin_computer_cars, language);
    std::string const boost = record_or(labels != nullptr ? &labels->texts[linkup_text::car_boost] : nullptr,
                                        builtin_car_boost, language);
    lines.push_back(computer + " : " + pick(s.ai ? yes_word : no_word, language) + " / " + boost + " : " +
                    pick(s.car_boost ? yes_word : no_word, language));
    if (session.hosting) {
        std::string const heading = pick(host_address, language) + " : ";
        // A host without a known address still gets a row with its port, for instance "HOST
        // ADDRESS : NO LAN IPV4 FOUND / PORT 27015".
        if (session.host_endpoints.empty()) {
            lines.push_back(heading + pick(no_address, language) + " / PORT " + std::to_string(session.port));
        } else {
            // At most four addresses are listed, which bounds the lobby at six rows.
            std::size_t const shown = std::min<std::size_t>(session.host_endpoints.size(), 4);
            for (std::size_t i = 0; i < shown; ++i) {
                lines.push_back(heading + session.host_endpoints[i]);
            }
            // The rest are only counted, on the last address row. With six endpoints the fourth
            // row ends in " / 2 MORE". lines.back() is that row because the loop above has just
            // added it.
            if (session.host_endpoints.size() > 4) {
                lines.back() += " / " + std::to_string(session.host_endpoints.size() - 4) + ' ' +
                                pick(more_addresses, language);
            }
        }
    }
    return lines;
}

// The title comes first and the cancel hint last in every case; the waiting block stands between
// them only if there is a race with someone left to wait for.
std::vector<std::string> build_linkup_loading_lines(std::uint32_t language,
                                                    network::SessionState const& session,
                                                    network::LinkupRace const* race)
{
    std::vector<std::string> lines{pick(loading_title, language)};
    if (race != nullptr) {
        std::vector<std::string> waiting;
        for (network::RaceParticipant const& p : race->participants()) {
            // A participant who has disconnected is left out, so the screen does not name a player
            // who is no longer there to finish loading.
            if (p.connected && !p.loaded) {
                waiting.push_back(linkup_player_name(session, p.player_id));
            }
        }
        // The heading is added only with names to follow it.
        if (!waiting.empty()) {
            lines.push_back(pick(waiting_for, language) + " :");
            // Steps by two and checks for a partner: three names A, B and C give "A / B" and then
            // "C" alone.
            for (std::size_t i = 0; i < waiting.size(); i += 2) {
                lines.push_back(i + 1 < waiting.size() ? waiting[i] + " / " + waiting[i + 1] : waiting[i]);
            }
        }
    }
    lines.push_back(pick(cancel_hint, language));
    return lines;
}

// Collects the names in participant order, separated by commas, so two pausing players read
// "PAUSED BY : A, B".
std::string linkup_race_caption(std::uint32_t language, network::SessionState const& session,
                                network::LinkupRace const* race)
{
    if (race == nullptr || !race->paused()) {
        return {};
    }
    std::string names;
    for (network::RaceParticipant const& p : race->participants()) {
        if (p.connected && p.pause_requested) {
            names += (names.empty() ? "" : ", ") + linkup_player_name(session, p.player_id);
        }
    }
    // The race can be paused while no connected participant asks for it; the caption is then empty
    // rather than a heading without names.
    return names.empty() ? std::string{} : pick(paused_by, language) + " : " + names;
}

std::string linkup_player_name(network::SessionState const& session, std::uint32_t player)
{
    for (network::RosterEntry const& entry : session.roster) {
        if (entry.player_id == player) {
            return entry.name;
        }
    }
    // Gives a participant who is not in the roster something to be shown by in the loading lines
    // and the pause caption.
    return std::to_string(player);
}

} // namespace varn::frontend
