// Word lists of the company and e-mail makers (compared as name keys or
// folded lower-case ASCII).

// Legal forms of companies, as keys.
export const LEGAL_FORMS = new Set(
  ('sa sau sl slu sll slne sc scp scoop sad sal sat sca srl spa sapa snc sas sasu sarl eurl ltd limited ' +
  'llc llp lp inc incorporated corp corporation co plc pllc gmbh ag kg ohg ug ev se mbh bv nv vof cv oy ' +
  'oyj ab asa aps sro kft lda ltda eireli cia pty npc soc rf cc edms bpk bk').split(' '),
);

// Local parts and segments that name a role rather than a person.
export const ROLE_WORDS = new Set(
  ('info contact contacto contato hello hola ola admin administracion support soporte suporte sales ' +
  'ventas vendas hr rrhh office oficina billing facturacion faturacao noreply no-reply donotreply team ' +
  'equipo mail enquiries inquiries help ayuda atencion atencionalcliente recepcion reception secretaria ' +
  'secretariat privacy privacidad dpo legal accounts finance invoices facturas booking reservas ' +
  'bookings careers jobs empleo press prensa media webmaster postmaster service servicio clientes ' +
  'customer customers kontakt service-client contatti segreteria rh accueil direction verwaltung ' +
  'personal atendimento amministrazione administracio comercial contabilidad matriculas admissions ' +
  'registrar claims siniestros sinistres sinistri schaden sekretariat secretariado recepcio consultas ' +
  'citas idazkaritza harrera secretaria-academica notaria despacho reply news newsletter orders pedidos ' +
  'compras purchasing payroll nominas rentals lettings tenancy tenants property accounting ' +
  'comptabilitat informacio atencio client clients cliente alumni students estudiants alumnos school ' +
  'escola colegio frontdesk desk group grup dept department departamento servicios serveis servizi ' +
  'dienst kundenservice kunden buchhaltung rechnung rechnungen praxis klinik hospital cita appointments ' +
  'appointment patients pacientes pacients salud health insurance seguros assegurances polizas policy ' +
  'policies juridico juridic abogados lawyers registro registre tramites gestion gestio management ' +
  'direccion direccio gerencia presidencia decanato secretary recruiting recruitment talent people ' +
  'hiring compliance security seguridad abuse sysadmin sistemas helpdesk servicedesk ticket tickets ' +
  'feedback quejas reclamaciones reclamacions complaints reclami reclamations ufficio bureau empfang ' +
  'anfragen auskunft informacion informazioni informations lloguers inscripcions inscripciones dades ' +
  'leitung anmeldung probate deposits maintenance mantenimiento manteniment leasing medical records ' +
  'vital kardiologie cardiology cardiologia radiology radiologia falls clinic clinica practice ' +
  'urgencias urgencies pediatria pediatrics nursing enfermeria infermeria pharmacy farmacia lab ' +
  'laboratorio admissio admision admisiones matricula secretariat-general ajuntament ayuntamiento ' +
  'concello udala comune mairie gemeinde rathaus tribunal juzgado jutjat notifications notificaciones ' +
  'avisos alerts agenda calendar eventos events marketing comunicacion comunicacio comunicazione ' +
  'communication communications partners socios socis members membership donations donaciones ' +
  'volunteers voluntarios rsvp tesoreria tresoreria treasury audit auditoria fiscal tax impuestos ' +
  'hacienda nomina rrll prl calidad qualitat quality logistica logistics envios shipping almacen ' +
  'warehouse it ti dpd rpd dbo urp partes incidencias incidencies periscolaire scolarite attestazioni ' +
  'cadastro locacao geral bazkideak ceip risorseumane personale').split(' '),
);

// Words that may join role words inside a compound.
export const JOINING_WORDS = new Set(
  ('de del al la el a y i e und et di da do and').split(' '),
);

// Words of department names.
export const DEPARTMENT_WORDS = new Set(
  ('medicina medicine interna internal general familia family primaria primary cirugia surgery chirurgie ' +
  'chirurgia cirurgia oncologia oncology onkologie neurologia neurology neurologie dermatologia ' +
  'dermatology ginecologia gynecology gynaecology obstetricia obstetrics psiquiatria psychiatry ' +
  'psichiatria psicologia psychology oftalmologia ophthalmology urologia urology nefrologia nephrology ' +
  'endocrinologia endocrinology digestivo gastroenterologia gastroenterology traumatologia orthopaedics ' +
  'orthopedics reumatologia rheumatology neumologia pneumologia respiratory hematologia haematology ' +
  'hematology geriatria geriatrics rehabilitacion rehabilitation fisioterapia physiotherapy odontologia ' +
  'dental dentistry infantil adultos adults maternity maternidad neonatologia emergency emergencias ' +
  'intensiva intensive care cuidados paliativos palliative especialidades specialties externas ' +
  'consultes outpatients inpatients academica academic academico docencia teaching postgrado humanos ' +
  'recursos resources human economica economico tecnica technical juridica legal laboral fiscal ' +
  'mercantil civil penal familiar sucesiones inmobiliaria realestate estate office central centro ' +
  'center centre educacion educacio educazione education cardio didattica didactica constancias ' +
  'certificados certificats certificates').split(' '),
);

// Region and unit codes.
export const UNIT_CODES = new Set(
  ('emea apac latam americas iberia europa europe global intl int hq nord sud sued ost est ovest oeste ' +
  'este norte sur zona zone sede gral nacional national regional local es uk gb fr it pt br mx ar cl us ' +
  'ca nl be ch at ie se no dk fi pl cz gr ro eu jp cn au nz za ru tr ae sg hk kr pe ec uy cr pa pr ad ' +
  'cat esp fra deu ita prt bra arg usa gbr mad bio par ber muc mil opo sao mex bog bue ams dub vie cdmx ' +
  'sat sac atc ics tic uci urg cex ops qa pmo crm erp web app rgpd gdpr lopd dpd').split(' '),
);

// Vowel-less words that are not codes.
export const CONSONANT_WORDS = new Set(
  ('ng png sng tng kng hng mng vlk').split(' '),
);
